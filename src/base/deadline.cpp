#include "base/deadline.hpp"

#include <limits>
#include <type_traits>

namespace wavetally::base {

namespace {

using Rep = std::chrono::nanoseconds::rep;
constexpr Rep kMax = std::numeric_limits<Rep>::max();
constexpr Rep kMin = std::numeric_limits<Rep>::min();

}  // namespace

SteadyClock::time_point AddSaturating(SteadyClock::time_point t, std::chrono::nanoseconds d) {
  static_assert(std::is_same_v<SteadyClock::duration, std::chrono::nanoseconds>);
  Rep sum = 0;
  if (__builtin_add_overflow(t.time_since_epoch().count(), d.count(), &sum)) {
    sum = d.count() > 0 ? kMax : kMin;
  }
  return SteadyClock::time_point(SteadyClock::duration(sum));
}

std::chrono::nanoseconds MillisToNanos(std::int64_t ms) {
  Rep ns = 0;
  if (__builtin_mul_overflow(ms, Rep{1'000'000}, &ns)) ns = ms > 0 ? kMax : kMin;
  return std::chrono::nanoseconds(ns);
}

}  // namespace wavetally::base
