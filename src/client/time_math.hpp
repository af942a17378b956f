// Durations as the client's requests and progress lines express them.
#pragma once

#include <chrono>
#include <cstdint>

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

}  // namespace wavetally::client
