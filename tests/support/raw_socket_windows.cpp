#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/socket_events_windows.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::testing {

LoopbackListener BindOnLoopback() {
  // The net layer starts Winsock with its first socket; a test may come first.
  (void)net::StartWinsock();
  net::Fd fd(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!fd.valid()) return {};
  // The port stays ours alone while it is held, as on Linux.
  const BOOL exclusive = TRUE;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                     reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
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
  return ::setsockopt(s, option.level, option.name, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

std::optional<int> IntOption(net::NativeSocket s, SocketOption option) {
  // Some options are a BOOL or a DWORD, some a single byte: start from 0.
  int value = 0;
  int len = sizeof value;
  if (::getsockopt(s, option.level, option.name, reinterpret_cast<char*>(&value), &len) != 0)
    return std::nullopt;
  return value;
}

std::optional<KeepAlive> KeepAliveTimings(net::NativeSocket s) {
  // Windows 10 1709 and later keep these per socket; mingw's headers lack
  // the names.
  constexpr int kKeepIdle = 3;
  constexpr int kKeepCount = 16;
  constexpr int kKeepInterval = 17;
  const auto idle = IntOption(s, {IPPROTO_TCP, kKeepIdle});
  const auto interval = IntOption(s, {IPPROTO_TCP, kKeepInterval});
  const auto probes = IntOption(s, {IPPROTO_TCP, kKeepCount});
  if (!idle || !interval || !probes) return std::nullopt;
  return KeepAlive{*idle, *interval, *probes};
}

void ResetOnClose(net::NativeSocket s) {
  const linger hard{1, 0};
  (void)::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

bool SystemResolves(const char* host) {
  (void)net::StartWinsock();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0) return false;
  ::freeaddrinfo(list);
  return true;
}

// qemu-user runs Linux programs only.
bool SoErrorUntranslated() {
  return false;
}

std::vector<net::NativeSocket> SocketCandidates() {
  // Kernel handles are multiples of 4; a test process holds a few hundred.
  std::vector<net::NativeSocket> all;
  for (net::NativeSocket h = 4; h < 65536; h += 4)
    all.push_back(h);
  return all;
}

}  // namespace wavetally::testing
