#include "server/deadlines.hpp"

#include <limits>

#include "base/deadline.hpp"

namespace wavetally::server {

Clock::time_point AddMillis(Clock::time_point t, std::int64_t ms) {
  return base::AddSaturating(t, base::MillisToNanos(ms));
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
