// The delay line's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wavetally::delay_line {

// 1 Gbit/s for 100 ms is 12.5 MB; the rest is margin for bursts.
inline constexpr std::size_t kDefaultQueueBytes = 16 << 20;
inline constexpr int kDefaultSeconds = 600;

struct Options {
  std::string ns_a, dev_a, ns_b, dev_b;
  std::chrono::nanoseconds delay{0};
  double loss = 0;
  std::optional<std::uint64_t> seed;  // none: a random one, printed
  std::size_t queue_bytes = kDefaultQueueBytes;
  std::chrono::seconds limit{kDefaultSeconds};
  bool help = false;
};

// The arguments after the program name. Error: one line naming the flag.
base::Result<Options> ParseOptions(std::span<const std::string_view> args);

std::string_view UsageText();

}  // namespace wavetally::delay_line
