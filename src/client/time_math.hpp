// Duration arithmetic that never overflows: settings come from the command
// line and may be near the limits of a 64-bit nanosecond count.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>

namespace wavetally::client {

// A span as seconds: whole seconds plus the remaining nanoseconds / 10^9.
inline double Seconds(std::chrono::nanoseconds d) {
  const std::int64_t ns = d.count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

// Whole milliseconds, truncated toward zero.
inline std::int64_t WholeMillis(std::chrono::nanoseconds d) {
  return d.count() / 1'000'000;
}

// `ms` milliseconds as nanoseconds, saturating at the 64-bit limits.
inline std::chrono::nanoseconds MillisToNanos(std::int64_t ms) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > kLimit) return std::chrono::nanoseconds::max();
  if (ms < -kLimit) return std::chrono::nanoseconds::min();
  return std::chrono::nanoseconds(ms * 1'000'000);
}

// t + d on the steady clock, saturating instead of wrapping.
inline std::chrono::steady_clock::time_point AddSaturating(std::chrono::steady_clock::time_point t,
                                                           std::chrono::nanoseconds d) {
  using TP = std::chrono::steady_clock::time_point;
  const auto since = t.time_since_epoch();
  if (d.count() > 0 && since > TP::max().time_since_epoch() - d) return TP::max();
  if (d.count() < 0 && since < TP::min().time_since_epoch() - d) return TP::min();
  return t + d;
}

}  // namespace wavetally::client
