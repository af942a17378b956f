#include "net/dial.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <new>
#include <optional>
#include <utility>

#include "net/address.hpp"
#include "net/errors.hpp"
#include "net/fd.hpp"
#include "net/resolve.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;

// A descriptor that a stop request makes readable, so poll can wait for a
// connect and for cancellation at once.
class StopEvent {
 public:
  explicit StopEvent(const std::stop_token& stop) : callback_(stop, Signal{event_.get()}) {}
  int fd() const { return event_.get(); }

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept {
      const std::uint64_t one = 1;
      if (fd >= 0) (void)::write(fd, &one, sizeof one);
    }
  };
  // Declared in this order so the callback (whose destructor waits for a
  // running call) is gone before the descriptor closes.
  Fd event_{::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)};
  std::stop_callback<Signal> callback_;
};

enum class Wait { Ready, TimedOut, Canceled, Failed };

Wait WaitConnected(int fd, const StopEvent& stop_event, Clock::time_point deadline) {
  pollfd pfds[2] = {{fd, POLLOUT, 0}, {stop_event.fd(), POLLIN, 0}};
  const nfds_t count = stop_event.fd() >= 0 ? 2 : 1;
  for (;;) {
    timespec ts{};
    const timespec* timeout = nullptr;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
      ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
      timeout = &ts;
    }
    const int n = ::ppoll(pfds, count, timeout, nullptr);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::Failed;
    if (count == 2 && pfds[1].revents != 0) return Wait::Canceled;
    if (n == 0) return Wait::TimedOut;
    return Wait::Ready;
  }
}

// Valid port text: 0..65535 in decimal.
bool ValidPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value <= 65535;
}

}  // namespace

base::Result<std::unique_ptr<Conn>> Dial(std::string_view address, std::chrono::nanoseconds timeout,
                                         std::stop_token stop) {
  const auto failed = [&](base::Error cause) {
    return base::Fail(base::Wrap(fmt::format("dial tcp {}", address), std::move(cause)));
  };
  auto hp = SplitHostPort(address);
  if (!hp) return base::Fail(base::Wrap("dial tcp", std::move(hp).error()));
  if (!ValidPort(hp->port)) {
    return base::Fail(
        base::Wrap("dial tcp", base::MakeError(fmt::format("address {}: invalid port", address))));
  }
  if (timeout < std::chrono::nanoseconds::zero()) return failed(TimeoutError());
  if (stop.stop_requested()) return failed(CanceledError());

  const Clock::time_point start = Clock::now();
  Clock::time_point deadline = Clock::time_point::max();
  if (timeout > std::chrono::nanoseconds::zero() && timeout < Clock::time_point::max() - start) {
    deadline = start + std::chrono::duration_cast<Clock::duration>(timeout);
  }

  auto addrs = Resolve(hp->host, hp->port, deadline, stop);
  if (!addrs) {
    const base::Error& err = addrs.error();
    if (base::Is(err, base::ErrorKind::Timeout) || base::Is(err, base::ErrorKind::Canceled)) {
      return failed(std::move(addrs).error());
    }
    return base::Fail(base::Wrap("dial tcp", std::move(addrs).error()));
  }
  if (addrs->empty()) {
    return base::Fail(
        base::Wrap("dial tcp", base::MakeError(fmt::format("lookup {}: no such host", hp->host))));
  }

  const StopEvent stop_event(stop);
  std::optional<base::Error> first_failure;
  for (const ResolvedAddr& ra : *addrs) {
    const auto* sa = reinterpret_cast<const sockaddr*>(&ra.addr);
    const std::string target = EndpointText(sa, ra.len);
    const auto connect_failed = [&](int err) {
      if (!first_failure) {
        first_failure = base::Wrap(fmt::format("dial tcp {}: connect", target), ErrnoError(err));
      }
    };
    Fd fd(::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
      const int serr = errno;  // before formatting, which may change it
      if (!first_failure) {
        first_failure = base::Wrap(fmt::format("dial tcp {}: socket", target), ErrnoError(serr));
      }
      continue;
    }
    int err = 0;
    if (::connect(fd.get(), sa, ra.len) != 0) {
      err = errno;
      if (err == EINPROGRESS || err == EINTR) {
        switch (WaitConnected(fd.get(), stop_event, deadline)) {
          case Wait::Ready: {
            socklen_t len = sizeof err;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            break;
          }
          case Wait::TimedOut:
            return failed(TimeoutError());
          case Wait::Canceled:
            return failed(CanceledError());
          case Wait::Failed: {
            // Name the wait, not the connect it was waiting for.
            const int perr = errno;
            if (!first_failure) {
              first_failure =
                  base::Wrap(fmt::format("dial tcp {}: ppoll", target), ErrnoError(perr));
            }
            continue;
          }
        }
      }
    }
    if (err != 0) {
      connect_failed(err);
      continue;
    }
    SetClientOptions(fd.get());
    try {
      return std::make_unique<Conn>(std::move(fd));
    } catch (const std::bad_alloc&) {
      return failed(ErrnoError(ENOMEM));  // the socket closed with `fd`
    }
  }
  return base::Fail(std::move(*first_failure));
}

}  // namespace wavetally::net
