#include "net/listener.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "net/address.hpp"
#include "net/errors.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

bool IsResourceShortage(int err) {
  return err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM;
}

// The IPv6 stack is missing or switched off on this host.
bool NoIPv6(int err) {
  return err == EAFNOSUPPORT || err == EPROTONOSUPPORT || err == EADDRNOTAVAIL;
}

struct Bound {
  Fd fd;
  int err = 0;
  const char* step = "";
};

Bound BindAndListen(int family, std::uint16_t port) {
  Fd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {Fd(), errno, "socket"};
  const int on = 1;
  const int off = 0;
  (void)::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET6) {
    (void)::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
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
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
    return {Fd(), errno, "bind"};
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) return {Fd(), errno, "listen"};
  return {std::move(fd), 0, ""};
}

}  // namespace

base::Result<std::unique_ptr<Listener>> Listener::Listen(std::uint16_t port) {
  Bound b = BindAndListen(AF_INET6, port);
  if (!b.fd.valid() && NoIPv6(b.err)) b = BindAndListen(AF_INET, port);
  if (!b.fd.valid()) {
    return base::Fail(
        base::Wrap(fmt::format("listen tcp :{}: {}", port, b.step), ErrnoError(b.err)));
  }
  Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake.valid()) {
    const int err = errno;
    return base::Fail(base::Wrap(fmt::format("listen tcp :{}: eventfd", port), ErrnoError(err)));
  }
  return std::unique_ptr<Listener>(new Listener(std::move(b.fd), std::move(wake)));
}

Listener::Listener(Fd fd, Fd wake_fd)
    : fd_(std::move(fd)), wake_fd_(std::move(wake_fd)), addr_(LocalEndpoint(fd_.get())) {}

Listener::~Listener() {
  (void)Close();  // destructor: no caller left to tell
}

base::Error Listener::Closed() const {
  return base::Wrap(
      fmt::format("accept tcp {}", addr_),
      base::Error(base::ErrorKind::ListenerClosed, "use of closed network connection"));
}

bool Listener::IsClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

base::Result<std::unique_ptr<Conn>> Listener::Accept() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return base::Fail(Closed());
    ++accepting_;
  }
  auto result = AcceptOnce();
  std::lock_guard lock(mu_);
  if (--accepting_ == 0 && closed_) (void)fd_.Close();  // closed: nobody to tell
  return result;
}

base::Result<std::unique_ptr<Conn>> Listener::AcceptOnce() {
  short_of_resources_ = false;
  for (;;) {
    // The peer's address as accept returns it: a peer that resets at once
    // has none left to ask the socket for afterwards.
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    Fd fd(::accept4(fd_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_len,
                    SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.valid()) {
      SetStreamOptions(fd.get());
      try {
        return std::make_unique<Conn>(
            std::move(fd), EndpointText(reinterpret_cast<const sockaddr*>(&peer), peer_len));
      } catch (const std::bad_alloc&) {
        // The descriptor closes with `fd` (or with the half-built Conn).
        short_of_resources_ = true;
        return base::Fail(base::Wrap(fmt::format("accept tcp {}", addr_), ErrnoError(ENOMEM)));
      }
    }
    const int err = errno;
    if (IsClosed()) return base::Fail(Closed());
    if (err == EINTR || err == ECONNABORTED) continue;
    if (err != EAGAIN && err != EWOULDBLOCK) {
      short_of_resources_ = IsResourceShortage(err);
      return base::Fail(base::Wrap(fmt::format("accept tcp {}", addr_), ErrnoError(err)));
    }
    pollfd pfds[2] = {{fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    if (::poll(pfds, 2, -1) < 0 && errno != EINTR) {
      const int perr = errno;
      return base::Fail(base::Wrap(fmt::format("accept tcp {}: poll", addr_), ErrnoError(perr)));
    }
    if (pfds[1].revents != 0) return base::Fail(Closed());
  }
}

base::Result<void> Listener::Close() {
  std::lock_guard lock(mu_);
  if (closed_) {
    return base::Fail(base::Wrap(fmt::format("close tcp {}", addr_), ClosedError()));
  }
  closed_ = true;
  const std::uint64_t one = 1;
  (void)::write(wake_fd_.get(), &one, sizeof one);
  if (accepting_ > 0) {
    // Stop listening now; the waiting Accept releases the descriptor.
    if (::shutdown(fd_.get(), SHUT_RDWR) != 0) {
      const int err = errno;  // before formatting, which may change it
      if (err != ENOTCONN) {
        return base::Fail(base::Wrap(fmt::format("close tcp {}", addr_), ErrnoError(err)));
      }
    }
    return {};
  }
  if (const int err = fd_.Close(); err != 0) {
    return base::Fail(base::Wrap(fmt::format("close tcp {}", addr_), ErrnoError(err)));
  }
  return {};
}

std::uint16_t Listener::Port() const {
  std::lock_guard lock(mu_);
  return closed_ ? 0 : LocalPort(fd_.get());
}

}  // namespace wavetally::net
