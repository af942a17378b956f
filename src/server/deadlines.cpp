#include "server/deadlines.hpp"

#include <limits>

namespace wavetally::server {

namespace {

using Rep = Clock::duration::rep;
constexpr Rep kMax = std::numeric_limits<Rep>::max();
constexpr Rep kMin = std::numeric_limits<Rep>::min();

Rep SaturatingAdd(Rep a, Rep b) {
  Rep sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kMax : kMin;
  return sum;
}

}  // namespace

Clock::time_point AddDuration(Clock::time_point t, std::chrono::nanoseconds d) {
  static_assert(std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
  return Clock::time_point(Clock::duration(SaturatingAdd(t.time_since_epoch().count(), d.count())));
}

Clock::time_point AddMillis(Clock::time_point t, std::int64_t ms) {
  Rep ns = 0;
  if (__builtin_mul_overflow(ms, Rep{1'000'000}, &ns)) ns = ms > 0 ? kMax : kMin;
  return AddDuration(t, std::chrono::nanoseconds(ns));
}

std::int64_t SafetySpanMs(std::int64_t ms) {
  std::int64_t span = 0;
  if (__builtin_mul_overflow(ms, std::int64_t{2}, &span)) {
    return ms > 0 ? std::numeric_limits<std::int64_t>::max()
                  : std::numeric_limits<std::int64_t>::min();
  }
  return span;
}

}  // namespace wavetally::server
