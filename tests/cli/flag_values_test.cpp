#include "cli/flag_values.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string_view>

namespace wavetally::cli {
namespace {

using std::chrono::nanoseconds;
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Either the value or the error text a parse gives, for one-line comparisons.
template <typename T>
struct Outcome {
  T value{};
  std::string_view error;  // empty on success
  bool operator==(const Outcome&) const = default;
};

template <typename T>
void PrintTo(const Outcome<T>& o, std::ostream* os) {
  if (o.error.empty()) {
    if constexpr (std::is_same_v<T, nanoseconds>) {
      *os << o.value.count() << "ns";
    } else {
      *os << o.value;
    }
  } else {
    *os << o.error;
  }
}

template <typename T>
Outcome<T> Ok(T value) {
  return {value, {}};
}
template <typename T>
Outcome<T> Bad(std::string_view error) {
  return {T{}, error};
}

template <typename T>
Outcome<T> Try(base::Result<T> (*parse)(std::string_view), std::string_view text) {
  base::Result<T> r = parse(text);
  if (!r) {
    // The error texts are fixed; keep a stable view of them.
    if (r.error().text() == kParseError) return Bad<T>(kParseError);
    if (r.error().text() == kOutOfRange) return Bad<T>(kOutOfRange);
    return Bad<T>("unexpected error text");
  }
  return Ok(*r);
}

TEST(ParseUnsigned, BasesUnderscoresAndRange) {
  const struct {
    std::string_view text;
    Outcome<std::uint64_t> want;
  } cases[] = {
      {"7878", Ok<std::uint64_t>(7878)},
      {"0", Ok<std::uint64_t>(0)},
      {"00", Ok<std::uint64_t>(0)},
      {"0x1ec6", Ok<std::uint64_t>(7878)},
      {"0X1EC6", Ok<std::uint64_t>(7878)},
      {"010", Ok<std::uint64_t>(8)},
      {"0o17", Ok<std::uint64_t>(15)},
      {"0O17", Ok<std::uint64_t>(15)},
      {"0b101", Ok<std::uint64_t>(5)},
      {"0B101", Ok<std::uint64_t>(5)},
      {"1_000", Ok<std::uint64_t>(1000)},
      {"0x_ff", Ok<std::uint64_t>(255)},  // after a prefix
      {"0_7", Ok<std::uint64_t>(7)},      // after the leading 0 of octal
      {"0b1_0", Ok<std::uint64_t>(2)},
      {"18446744073709551615", Ok<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())},
      {"0xffff_ffff_ffff_ffff", Ok<std::uint64_t>(std::numeric_limits<std::uint64_t>::max())},
      {"18446744073709551616", Bad<std::uint64_t>(kOutOfRange)},
      {"0x1_0000_0000_0000_0000", Bad<std::uint64_t>(kOutOfRange)},
      {"99999999999999999999999999", Bad<std::uint64_t>(kOutOfRange)},
      {"", Bad<std::uint64_t>(kParseError)},
      {"-1", Bad<std::uint64_t>(kParseError)},  // no sign for unsigned values
      {"+1", Bad<std::uint64_t>(kParseError)},
      {"08", Bad<std::uint64_t>(kParseError)},  // not an octal digit
      {"0b2", Bad<std::uint64_t>(kParseError)},
      {"0x", Bad<std::uint64_t>(kParseError)},
      {"0x_", Bad<std::uint64_t>(kParseError)},
      {"_1", Bad<std::uint64_t>(kParseError)},
      {"1_", Bad<std::uint64_t>(kParseError)},
      {"1__0", Bad<std::uint64_t>(kParseError)},
      {" 1", Bad<std::uint64_t>(kParseError)},
      {"1.0", Bad<std::uint64_t>(kParseError)},
      {"12a", Bad<std::uint64_t>(kParseError)},
      // Form is judged before size: a long malformed value is not "out of range".
      {"99999999999999999999999999x", Bad<std::uint64_t>(kParseError)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Try(&ParseUnsigned, c.text), c.want) << c.text;
}

TEST(ParseSigned, SignsAndTheEdgesOfTheRange) {
  const struct {
    std::string_view text;
    Outcome<std::int64_t> want;
  } cases[] = {
      {"20", Ok<std::int64_t>(20)},
      {"+20", Ok<std::int64_t>(20)},
      {"-20", Ok<std::int64_t>(-20)},
      {"-0", Ok<std::int64_t>(0)},
      {"-0x10", Ok<std::int64_t>(-16)},
      {"-0_7", Ok<std::int64_t>(-7)},
      {"9223372036854775807", Ok<std::int64_t>(kInt64Max)},
      {"-9223372036854775808", Ok<std::int64_t>(kInt64Min)},
      {"9223372036854775808", Bad<std::int64_t>(kOutOfRange)},
      {"-9223372036854775809", Bad<std::int64_t>(kOutOfRange)},
      {"-18446744073709551616", Bad<std::int64_t>(kOutOfRange)},
      {"-", Bad<std::int64_t>(kParseError)},
      {"+-1", Bad<std::int64_t>(kParseError)},
      {"--1", Bad<std::int64_t>(kParseError)},
      {"-_1", Bad<std::int64_t>(kParseError)},
      {"1e3", Bad<std::int64_t>(kParseError)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Try(&ParseSigned, c.text), c.want) << c.text;
}

TEST(ParseBool, OnlyTheTwelveWords) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(Try(&ParseBool, t), Ok(true)) << t;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(Try(&ParseBool, f), Ok(false)) << f;
  }
  for (std::string_view bad : {"", "yes", "tRUE", "2", " true", "on"}) {
    EXPECT_EQ(Try(&ParseBool, bad), Bad<bool>(kParseError)) << bad;
  }
}

TEST(ParseDuration, UnitsFractionsSignsAndSums) {
  const struct {
    std::string_view text;
    Outcome<nanoseconds> want;
  } cases[] = {
      {"0", Ok(nanoseconds(0))},
      {"-0", Ok(nanoseconds(0))},
      {"+0", Ok(nanoseconds(0))},
      {"250ms", Ok(nanoseconds(250'000'000))},
      {"1.5s", Ok(nanoseconds(1'500'000'000))},
      {"1m30s", Ok(nanoseconds(90'000'000'000))},
      {"-1.5ms", Ok(nanoseconds(-1'500'000))},
      {"+2h", Ok(nanoseconds(7'200'000'000'000))},
      {"1500us", Ok(nanoseconds(1'500'000))},
      {"3\u00b5s", Ok(nanoseconds(3'000))},  // micro sign
      {"3\u03bcs", Ok(nanoseconds(3'000))},  // Greek mu
      {"7ns", Ok(nanoseconds(7))},
      {"1.9ns", Ok(nanoseconds(1))},  // below a nanosecond is cut off
      {".5s", Ok(nanoseconds(500'000'000))},
      {"5.s", Ok(nanoseconds(5'000'000'000))},
      {"0.1h", Ok(nanoseconds(360'000'000'000))},
      {"1h1m1s1ms1us1ns", Ok(nanoseconds(3'661'001'001'001))},
      {"1s1s", Ok(nanoseconds(2'000'000'000))},
      {"0.000000001s", Ok(nanoseconds(1))},
      {"0.00000000199999999999999999999s", Ok(nanoseconds(1))},
      {"0s", Ok(nanoseconds(0))},
      // Fractions of large units, whose exact products pass 64 bits.
      {"0.999999999999999999h", Ok(nanoseconds(3'599'999'999'999))},
      {"2562047.788015215501h", Ok(nanoseconds(9'223'372'036'854'775'803))},
      {"2562047.788015215502h", Ok(nanoseconds(kInt64Max))},
      {"2562047.788015215503h", Bad<nanoseconds>(kParseError)},
      {"00s", Ok(nanoseconds(0))},
      // The edges of the 64-bit range, and one past them.
      {"9223372036854775807ns", Ok(nanoseconds(kInt64Max))},
      {"-9223372036854775808ns", Ok(nanoseconds(kInt64Min))},
      {"2562047h47m16.854775807s", Ok(nanoseconds(kInt64Max))},
      {"-2562047h47m16.854775808s", Ok(nanoseconds(kInt64Min))},
      {"9223372036854775808ns", Bad<nanoseconds>(kParseError)},
      {"2562047h47m16.854775808s", Bad<nanoseconds>(kParseError)},
      {"-9223372036854775809ns", Bad<nanoseconds>(kParseError)},
      {"2562048h", Bad<nanoseconds>(kParseError)},
      {"9223372036854775807ns1ns", Bad<nanoseconds>(kParseError)},
      {"99999999999999999999h", Bad<nanoseconds>(kParseError)},
      {"", Bad<nanoseconds>(kParseError)},
      {"-", Bad<nanoseconds>(kParseError)},
      {"1", Bad<nanoseconds>(kParseError)},  // only a bare 0 goes without unit
      {"00", Bad<nanoseconds>(kParseError)},
      {"0.0", Bad<nanoseconds>(kParseError)},
      {".s", Bad<nanoseconds>(kParseError)},
      {"s", Bad<nanoseconds>(kParseError)},
      {"1x", Bad<nanoseconds>(kParseError)},
      {"1S", Bad<nanoseconds>(kParseError)},
      {"1 s", Bad<nanoseconds>(kParseError)},
      {"1.5.5s", Bad<nanoseconds>(kParseError)},
      {"1h-5m", Bad<nanoseconds>(kParseError)},
      {"--1s", Bad<nanoseconds>(kParseError)},
      {"1_000ms", Bad<nanoseconds>(kParseError)},
      {"1s ", Bad<nanoseconds>(kParseError)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Try(&ParseDuration, c.text), c.want) << c.text;
}

}  // namespace
}  // namespace wavetally::cli
