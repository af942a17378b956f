#include "line.hpp"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "base/errno_text.hpp"

namespace wavetally::delay_line {
namespace {

using base::ErrnoText;
using base::Fail;
using base::MakeError;

// Packets read per wakeup before due ones are written: enough to save the
// poll per packet at 1 Gbit/s, few enough (about 100 us of reads) to keep
// release times precise.
constexpr int kBatch = 64;

base::Error SystemError(std::string_view step, int err) {
  return MakeError(fmt::format("{}: {}", step, ErrnoText(err)));
}

}  // namespace

Direction::Direction(int in, int out, DelayQueue queue, LossDraw loss)
    : in_(in), out_(out), queue_(std::move(queue)), loss_(std::move(loss)), buf_(kMaxPacket) {}

base::Result<bool> Direction::ReadBatch() {
  for (int i = 0; i < kBatch; ++i) {
    const ssize_t n = ::read(in_, buf_.data(), buf_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return false;
      return Fail(SystemError("read", errno));
    }
    // Stamped as it leaves the device: the delay starts when the line gets it.
    const Clock::time_point arrival = Clock::now();
    if (n == 0) continue;
    if (loss_.Lose()) {
      ++counts_.lost;
      continue;
    }
    (void)queue_.Push(std::span(buf_.data(), static_cast<std::size_t>(n)), arrival);  // counted
  }
  return true;
}

void Direction::ReleaseDue() {
  const Clock::time_point now = Clock::now();
  while (!queue_.empty() && queue_.NextDue() <= now) {
    const auto packet = queue_.Front();
    ssize_t n;
    do {
      n = ::write(out_, packet.data(), packet.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      ++counts_.unsent;
    } else {
      ++counts_.moved;
      const auto late = now - queue_.NextDue();
      counts_.late_total += late;
      counts_.late_max = std::max<std::chrono::nanoseconds>(counts_.late_max, late);
    }
    queue_.Pop();
  }
}

base::Result<void> Direction::ArmTimer() {
  const Clock::time_point next = queue_.empty() ? Clock::time_point{} : queue_.NextDue();
  if (next == armed_) return {};
  // steady_clock counts CLOCK_MONOTONIC, the timer's clock; a zero time
  // disarms it.
  const auto ns = next.time_since_epoch() / std::chrono::nanoseconds(1);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  if (::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &when, nullptr) != 0) {
    return Fail(SystemError("timerfd_settime", errno));
  }
  armed_ = next;
  return {};
}

base::Result<void> Direction::Run(int stop_fd) {
  timer_ = net::Fd(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!timer_.valid()) return Fail(SystemError("timerfd_create", errno));
  for (;;) {
    auto more = ReadBatch();
    if (!more) return Fail(std::move(more).error());
    ReleaseDue();
    if (auto armed = ArmTimer(); !armed) return armed;

    std::array<pollfd, 3> fds{{{stop_fd, POLLIN, 0}, {in_, POLLIN, 0}, {timer_.get(), POLLIN, 0}}};
    // A full batch means more is waiting: look for a stop, but do not sleep.
    if (::poll(fds.data(), fds.size(), *more ? 0 : -1) < 0) {
      if (errno == EINTR) continue;
      return Fail(SystemError("poll", errno));
    }
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      return Fail(MakeError("the device went away"));
    }
    if (fds[2].revents != 0) {
      std::uint64_t expirations;
      (void)!::read(timer_.get(), &expirations, sizeof expirations);  // only clears the wakeup
      armed_ = {};  // fired: setting the same time again must rearm it
    }
  }
  counts_.held = queue_.packets();
  return {};
}

Counts Direction::counts() const {
  Counts c = counts_;
  c.dropped = queue_.drops();
  return c;
}

}  // namespace wavetally::delay_line
