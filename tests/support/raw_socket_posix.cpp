#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "support/raw_socket.hpp"

namespace wavetally::testing {

LoopbackListener BindOnLoopback() {
  net::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (!fd.valid()) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return {};
  }
  return {std::move(fd), ntohs(addr.sin_port)};
}

LoopbackListener ListenOnLoopback(int backlog) {
  LoopbackListener bound = BindOnLoopback();
  if (bound.fd.valid() && ::listen(bound.fd.get(), backlog) != 0) return {};
  return bound;
}

const SocketOption kNoDelay{IPPROTO_TCP, TCP_NODELAY};
const SocketOption kKeepAlive{SOL_SOCKET, SO_KEEPALIVE};
const SocketOption kReceiveBuffer{SOL_SOCKET, SO_RCVBUF};

bool SetIntOption(net::NativeSocket s, SocketOption option, int value) {
  return ::setsockopt(s, option.level, option.name, &value, sizeof value) == 0;
}

std::optional<int> IntOption(net::NativeSocket s, SocketOption option) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(s, option.level, option.name, &value, &len) != 0) return std::nullopt;
  return value;
}

std::optional<KeepAlive> KeepAliveTimings(net::NativeSocket s) {
  const auto idle = IntOption(s, {IPPROTO_TCP, TCP_KEEPIDLE});
  const auto interval = IntOption(s, {IPPROTO_TCP, TCP_KEEPINTVL});
  const auto probes = IntOption(s, {IPPROTO_TCP, TCP_KEEPCNT});
  if (!idle || !interval || !probes) return std::nullopt;
  return KeepAlive{*idle, *interval, *probes};
}

void ResetOnClose(net::NativeSocket s) {
  const linger hard{1, 0};
  (void)::setsockopt(s, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

bool SystemResolves(const char* host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
  ::freeaddrinfo(list);
  return true;
}

bool SoErrorUntranslated() {
  static const bool untranslated = [] {
    const LoopbackListener held = BindOnLoopback();
    net::Fd fd(::socket(AF_INET, SOCK_STREAM, 0));
    if (!held.fd.valid() || !fd.valid()) return false;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(held.port);
    // A refusal at once came through errno, which qemu translates: no sign.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ||
        errno != EINPROGRESS) {
      return false;
    }
    pollfd pfd{fd.get(), POLLOUT, 0};
    if (::poll(&pfd, 1, 5000) != 1) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || len != sizeof err) {
      return false;
    }
    return err != ECONNREFUSED;
  }();
  return untranslated;
}

std::vector<net::NativeSocket> SocketCandidates() {
  std::vector<net::NativeSocket> all;
  for (int fd = 0; fd < 4096; ++fd)
    all.push_back(fd);
  return all;
}

}  // namespace wavetally::testing
