#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "net/errors.hpp"
#include "net/wait.hpp"

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;

// poll's time-out for an absolute deadline, -1 for none: whole milliseconds
// rounded up, so the wait never ends early and spins on a sub-millisecond
// rest; capped at what poll takes.
int TimeoutUntil(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

}  // namespace

base::Result<int> WaitUntil(std::span<WaitItem> items, Clock::time_point deadline) {
  pollfd pfds[MaxWaitItems];
  const std::size_t count = std::min(items.size(), MaxWaitItems);
  for (std::size_t i = 0; i < count; ++i) {
    pfds[i] = {items[i].socket->get(), static_cast<short>(items[i].for_write ? POLLOUT : POLLIN),
               0};
  }
  for (;;) {
    const int n = ::poll(pfds, static_cast<nfds_t>(count), TimeoutUntil(deadline));
    if (n > 0 || (n == 0 && Clock::now() >= deadline)) {
      for (std::size_t i = 0; i < count; ++i)
        items[i].ready = pfds[i].revents != 0;
      return n;
    }
    if (n == 0) continue;   // the capped time-out ran out before the deadline
    const int err = errno;  // before building the error, which may change it
    if (err != EINTR) return base::Fail(base::Wrap("poll", ErrnoError(err)));
  }
}

base::Result<int> WaitIndefinitely(std::span<WaitItem> items) {
  return WaitUntil(items, Clock::time_point::max());
}

}  // namespace wavetally::net
