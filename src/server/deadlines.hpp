// Arithmetic on durations that come from the network: a peer may send any
// 64-bit value, so sums and doublings saturate instead of overflowing.
#pragma once

#include <chrono>
#include <cstdint>

namespace wavetally::server {

using Clock = std::chrono::steady_clock;

// t + ms milliseconds, clamped to the clock's range.
Clock::time_point AddMillis(Clock::time_point t, std::int64_t ms);
// 2 × ms, clamped to the 64-bit range: the upload safety span.
std::int64_t SafetySpanMs(std::int64_t ms);

}  // namespace wavetally::server
