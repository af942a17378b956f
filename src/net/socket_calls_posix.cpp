#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "net/new_socket.hpp"
#include "net/socket_calls.hpp"

namespace wavetally::net {

namespace {

// Where send has no such flag (macOS), the SIGPIPE that the process ignores
// does the same.
#ifdef MSG_NOSIGNAL
constexpr int kNoSignal = MSG_NOSIGNAL;
#else
constexpr int kNoSignal = 0;
#endif

IoResult Transferred(ssize_t n) {
  if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n), 0};
  return CallFailed(errno);
}

// The IPv6 stack is missing or switched off on this host.
bool NoIPv6(int err) {
  return err == EAFNOSUPPORT || err == EPROTONOSUPPORT || err == EADDRNOTAVAIL;
}

Listening BindAndListen(int family, std::uint16_t port) {
  NewSocket s = OpenStreamSocket(family);
  if (!s.fd.valid()) return {Fd(), s.err, "socket"};
  const int on = 1;
  const int off = 0;
  (void)::setsockopt(s.fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    (void)::setsockopt(s.fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_any;
    in6.sin6_port = htons(port);
    std::memcpy(&ss, &in6, sizeof in6);
    len = sizeof in6;
  } else {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_ANY);
    in.sin_port = htons(port);
    std::memcpy(&ss, &in, sizeof in);
    len = sizeof in;
  }
  if (::bind(s.fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    return {Fd(), errno, "bind"};
  }
  if (::listen(s.fd.get(), SOMAXCONN) != 0) return {Fd(), errno, "listen"};
  return {std::move(s.fd), 0, ""};
}

}  // namespace

IoResult CallFailed(int err) {
  if (err == EINTR) return {IoStatus::Interrupted, 0, err};
  if (err == EAGAIN || err == EWOULDBLOCK) return {IoStatus::WouldBlock, 0, err};
  return {IoStatus::Failed, 0, err};
}

IoResult Receive(const Fd& s, std::span<char> buf) {
  return Transferred(::recv(s.get(), buf.data(), buf.size(), 0));
}

IoResult Send(const Fd& s, std::string_view data) {
  return Transferred(::send(s.get(), data.data(), data.size(), kNoSignal));
}

int ShutdownWrite(NativeSocket s) {
  return ::shutdown(s, SHUT_WR) == 0 ? 0 : errno;
}

int ShutdownBoth(const Fd& s) {
  return ::shutdown(s.get(), SHUT_RDWR) == 0 ? 0 : errno;
}

IoResult StartConnect(const Fd& s, const SocketAddress& to) {
  if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&to.addr), to.len) == 0) return {};
  const int err = errno;
  // Interrupted, the connect goes on as if it had not been: wait for it.
  if (err == EINPROGRESS || err == EINTR) return {IoStatus::WouldBlock, 0, err};
  return {IoStatus::Failed, 0, err};
}

int ConnectError(const Fd& s) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  return err;
}

Listening ListenOnAll(std::uint16_t port) {
  Listening l = BindAndListen(AF_INET6, port);
  if (!l.fd.valid() && NoIPv6(l.err)) l = BindAndListen(AF_INET, port);
  return l;
}

int StopListening(const Fd& s) {
  if (::shutdown(s.get(), SHUT_RDWR) != 0 && errno != ENOTCONN) return errno;
  return 0;
}

bool ShortOfResources(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

int SetNonBlockingCloseOnExec(NativeSocket s) {
  const int fl = ::fcntl(s, F_GETFL);
  if (fl < 0 || ::fcntl(s, F_SETFL, fl | O_NONBLOCK) != 0) return errno;
  const int fd_flags = ::fcntl(s, F_GETFD);
  if (fd_flags < 0 || ::fcntl(s, F_SETFD, fd_flags | FD_CLOEXEC) != 0) return errno;
  return 0;
}

}  // namespace wavetally::net
