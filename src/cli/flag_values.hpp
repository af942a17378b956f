// Parsers for the values of command-line flags. A value that is not written
// in the accepted form fails with "parse error"; an integer that is well
// formed but does not fit in 64 bits fails with "value out of range".
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"

namespace wavetally::cli {

inline constexpr std::string_view kParseError = "parse error";
inline constexpr std::string_view kOutOfRange = "value out of range";

// Decimal, or 0x / 0o / 0b / a leading 0 for bases 16, 8, 2 (prefix letters in
// either case), with single underscores between digits or after a prefix.
// The unsigned form takes no sign; the signed one an optional + or -.
base::Result<std::uint64_t> ParseUnsigned(std::string_view text);
base::Result<std::int64_t> ParseSigned(std::string_view text);

// 1 t T TRUE true True, and 0 f F FALSE false False.
base::Result<bool> ParseBool(std::string_view text);

// An optional sign, then one or more numbers, each with an optional fraction
// and a unit (ns, us, µs, μs, ms, s, m, h): "250ms", "-1.5h", "1m30s". A bare
// 0 needs no unit. A value beyond the 64-bit nanosecond range is a parse error.
base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

}  // namespace wavetally::cli
