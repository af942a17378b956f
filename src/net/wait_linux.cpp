#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "net/errors.hpp"
#include "net/wait.hpp"

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;

// ppoll's relative time-out for an absolute deadline; nullptr for none.
const timespec* TimeoutUntil(Clock::time_point deadline, timespec& ts) {
  if (deadline == Clock::time_point::max()) return nullptr;
  const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
  // A far deadline is held at the largest wait time_t can say (a 32-bit one
  // reaches only 68 years).
  ts.tv_sec = static_cast<time_t>(
      std::min<long long>(ns / 1'000'000'000, std::numeric_limits<time_t>::max()));
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return &ts;
}

nfds_t Fill(std::span<const WaitItem> items, pollfd* pfds) {
  const std::size_t count = std::min(items.size(), MaxWaitItems);
  for (std::size_t i = 0; i < count; ++i) {
    pfds[i] = {items[i].socket->get(), static_cast<short>(items[i].for_write ? POLLOUT : POLLIN),
               0};
  }
  return count;
}

int Report(std::span<WaitItem> items, const pollfd* pfds, nfds_t count, int n) {
  for (std::size_t i = 0; i < count; ++i)
    items[i].ready = pfds[i].revents != 0;
  return n;
}

}  // namespace

// ppoll: the time-out in nanoseconds, so a deadline is met exactly.
base::Result<int> WaitUntil(std::span<WaitItem> items, Clock::time_point deadline) {
  pollfd pfds[MaxWaitItems];
  const nfds_t count = Fill(items, pfds);
  for (;;) {
    timespec ts{};
    const timespec* timeout = TimeoutUntil(deadline, ts);
    const int n = ::ppoll(pfds, count, timeout, nullptr);
    if (n >= 0) return Report(items, pfds, count, n);
    const int err = errno;  // before building the error, which may change it
    if (err != EINTR) return base::Fail(base::Wrap("ppoll", ErrnoError(err)));
  }
}

base::Result<int> WaitIndefinitely(std::span<WaitItem> items) {
  pollfd pfds[MaxWaitItems];
  const nfds_t count = Fill(items, pfds);
  for (;;) {
    const int n = ::poll(pfds, count, -1);
    if (n >= 0) return Report(items, pfds, count, n);
    const int err = errno;
    if (err != EINTR) return base::Fail(base::Wrap("poll", ErrnoError(err)));
  }
}

}  // namespace wavetally::net
