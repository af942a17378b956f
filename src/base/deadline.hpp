// Deadline arithmetic that never overflows. Durations come from the network
// and the command line and may be anywhere in the 64-bit range, so sums and
// unit conversions saturate at the clock's limits instead of wrapping.
#pragma once

#include <chrono>
#include <cstdint>

namespace wavetally::base {

using SteadyClock = std::chrono::steady_clock;

// t + d, clamped to the clock's range.
SteadyClock::time_point AddSaturating(SteadyClock::time_point t, std::chrono::nanoseconds d);

// `ms` milliseconds as nanoseconds, clamped to the 64-bit range.
std::chrono::nanoseconds MillisToNanos(std::int64_t ms);

}  // namespace wavetally::base
