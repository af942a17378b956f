#include "net/listener.hpp"

#include <fmt/format.h>

#include <new>

#include "net/address.hpp"
#include "net/errors.hpp"
#include "net/new_socket.hpp"
#include "net/socket_calls.hpp"
#include "net/socket_options.hpp"
#include "net/wait.hpp"

namespace wavetally::net {

base::Result<std::unique_ptr<Listener>> Listener::Listen(std::uint16_t port) {
  Listening l = ListenOnAll(port);
  if (!l.fd.valid()) {
    return base::Fail(
        base::Wrap(fmt::format("listen tcp :{}: {}", port, l.step), ErrnoError(l.err)));
  }
  auto waker = Waker::Open();
  if (!waker) {
    return base::Fail(base::Wrap(fmt::format("listen tcp :{}", port), std::move(waker).error()));
  }
  return std::unique_ptr<Listener>(new Listener(std::move(l.fd), std::move(*waker)));
}

Listener::Listener(Fd fd, Waker waker)
    : fd_(std::move(fd)), waker_(std::move(waker)), addr_(LocalEndpoint(fd_.get())) {}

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
    Accepted a = AcceptStream(fd_);
    if (a.status == IoStatus::Done) {
      SetStreamOptions(a.fd.get());
      try {
        return std::make_unique<Conn>(std::move(a.fd), EndpointText(a.peer));
      } catch (const std::bad_alloc&) {
        // The descriptor closes with `a` (or with the half-built Conn).
        short_of_resources_ = true;
        return base::Fail(base::Wrap(fmt::format("accept tcp {}", addr_), OutOfMemoryError()));
      }
    }
    if (IsClosed()) return base::Fail(Closed());
    if (a.status == IoStatus::Interrupted) continue;
    if (a.status == IoStatus::Failed) {
      short_of_resources_ = ShortOfResources(a.err);
      return base::Fail(
          base::Wrap(fmt::format("accept tcp {}", addr_), CallError(SocketCall::Accept, a.err)));
    }
    WaitItem items[2] = {{&fd_, false}, {&waker_.handle(), false}};
    if (auto waited = WaitIndefinitely(items); !waited) {
      return base::Fail(base::Wrap(fmt::format("accept tcp {}", addr_), std::move(waited).error()));
    }
    if (items[1].ready) return base::Fail(Closed());
  }
}

base::Result<void> Listener::Close() {
  std::lock_guard lock(mu_);
  if (closed_) {
    return base::Fail(base::Wrap(fmt::format("close tcp {}", addr_), ClosedError()));
  }
  closed_ = true;
  waker_.Wake();
  if (accepting_ > 0) {
    // Stop listening now; the waiting Accept releases the descriptor.
    if (const int err = StopListening(fd_); err != 0) {
      return base::Fail(base::Wrap(fmt::format("close tcp {}", addr_), ErrnoError(err)));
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
