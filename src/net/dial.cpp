#include "net/dial.hpp"

#include <fmt/format.h>

#include <charconv>
#include <new>
#include <optional>
#include <utility>

#include "net/address.hpp"
#include "net/errors.hpp"
#include "net/fd.hpp"
#include "net/new_socket.hpp"
#include "net/resolve.hpp"
#include "net/socket_calls.hpp"
#include "net/socket_options.hpp"
#include "net/wait.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;

// A handle that a stop request makes readable, so one wait covers a connect
// and cancellation.
class StopEvent {
 public:
  explicit StopEvent(const base::StopToken& stop) : callback_(stop, Signal{&waker_}) {}
  const Waker& waker() const { return waker_; }

 private:
  struct Signal {
    const Waker* waker;
    void operator()() const noexcept { waker->Wake(); }
  };
  // Without one (no descriptor left) a stop request goes unseen until the
  // connect ends.
  static Waker OpenOrNone() {
    auto opened = Waker::Open();
    return opened ? std::move(*opened) : Waker();
  }
  // Declared in this order so the callback (whose destructor waits for a
  // running call) is gone before the waker closes.
  Waker waker_ = OpenOrNone();
  base::StopCallback<Signal> callback_;
};

enum class Wait { Ready, TimedOut, Canceled, Failed };

// Failed leaves the wait's error in `failure`.
Wait WaitConnected(const Fd& fd, const StopEvent& stop_event, Clock::time_point deadline,
                   std::optional<base::Error>& failure) {
  WaitItem items[2] = {{&fd, true}, {&stop_event.waker().handle(), false}};
  const std::size_t count = stop_event.waker().valid() ? 2 : 1;
  auto n = WaitUntil(std::span(items, count), deadline);
  if (!n) {
    failure = std::move(n).error();
    return Wait::Failed;
  }
  if (count == 2 && items[1].ready) return Wait::Canceled;
  if (*n == 0) return Wait::TimedOut;
  return Wait::Ready;
}

// Valid port text: 0..65535 in decimal.
bool ValidPort(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size() && value <= 65535;
}

}  // namespace

base::Result<std::unique_ptr<Conn>> Dial(std::string_view address, std::chrono::nanoseconds timeout,
                                         base::StopToken stop) {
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
  if (stop.StopRequested()) return failed(CanceledError());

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
    const std::string target = EndpointText(ra);
    const auto connect_failed = [&](int err) {
      if (!first_failure) {
        first_failure = base::Wrap(fmt::format("dial tcp {}: connect", target),
                                   CallError(SocketCall::Connect, err));
      }
    };
    NewSocket s = OpenStreamSocket(ra.addr.ss_family);
    if (!s.fd.valid()) {
      if (!first_failure) {
        first_failure = base::Wrap(fmt::format("dial tcp {}: socket", target), ErrnoError(s.err));
      }
      continue;
    }
    Fd fd = std::move(s.fd);
    int err = 0;
    if (const IoResult started = StartConnect(fd, ra); started.status != IoStatus::Done) {
      err = started.err;
      if (started.status == IoStatus::WouldBlock) {
        std::optional<base::Error> wait_failure;
        switch (WaitConnected(fd, stop_event, deadline, wait_failure)) {
          case Wait::Ready:
            err = ConnectError(fd);
            break;
          case Wait::TimedOut:
            return failed(TimeoutError());
          case Wait::Canceled:
            return failed(CanceledError());
          case Wait::Failed:
            // Names the wait, not the connect it was waiting for.
            if (!first_failure) {
              first_failure =
                  base::Wrap(fmt::format("dial tcp {}", target), std::move(*wait_failure));
            }
            continue;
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
      return failed(OutOfMemoryError());  // the socket closed with `fd`
    }
  }
  return base::Fail(std::move(*first_failure));
}

}  // namespace wavetally::net
