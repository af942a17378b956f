#include "cli/flag_values.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

namespace wavetally::cli {
namespace {

constexpr std::uint64_t kUint64Max = std::numeric_limits<std::uint64_t>::max();
// The magnitude of the most negative 64-bit value; one more than the largest.
constexpr std::uint64_t kNegLimit = std::uint64_t{1} << 63;

base::Error ParseFailure() {
  return base::MakeError(std::string(kParseError));
}

base::Error RangeFailure() {
  return base::MakeError(std::string(kOutOfRange));
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The value of `c` as a digit of `base`, if it is one.
std::optional<unsigned> DigitValue(char c, unsigned base) {
  unsigned d = 0;
  if (IsDecimalDigit(c)) {
    d = static_cast<unsigned>(c - '0');
  } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
    d = static_cast<unsigned>(Lower(c) - 'a') + 10;
  } else {
    return std::nullopt;
  }
  if (d >= base) return std::nullopt;
  return d;
}

struct Magnitude {
  std::uint64_t value;
  bool overflow;  // well formed, but above 2^64 - 1
};

// An unsigned integer in any of the accepted bases. The whole text is checked
// for form first, so a malformed value is a parse error even when it is long.
std::optional<Magnitude> ParseMagnitude(std::string_view text) {
  unsigned base = 10;
  std::string_view digits = text;
  bool prefixed = false;
  if (text.size() >= 2 && text[0] == '0') {
    prefixed = true;
    switch (Lower(text[1])) {
      case 'x':
        base = 16;
        digits.remove_prefix(2);
        break;
      case 'o':
        base = 8;
        digits.remove_prefix(2);
        break;
      case 'b':
        base = 2;
        digits.remove_prefix(2);
        break;
      default:  // a bare leading 0: octal, the 0 acting as the prefix
        base = 8;
        digits.remove_prefix(1);
        break;
    }
  }

  // Underscores separate digits: not first (unless a prefix stands before
  // it), not last, never two in a row.
  bool any_digit = false;
  bool after_digit = prefixed;
  for (char c : digits) {
    if (c == '_') {
      if (!after_digit) return std::nullopt;
      after_digit = false;
      continue;
    }
    if (!DigitValue(c, base)) return std::nullopt;
    any_digit = true;
    after_digit = true;
  }
  if (!any_digit || !after_digit) return std::nullopt;

  std::uint64_t value = 0;
  for (char c : digits) {
    if (c == '_') continue;
    const unsigned d = *DigitValue(c, base);
    if (value > (kUint64Max - d) / base) return Magnitude{0, true};
    value = value * base + d;
  }
  return Magnitude{value, false};
}

}  // namespace

base::Result<std::uint64_t> ParseUnsigned(std::string_view text) {
  const std::optional<Magnitude> m = ParseMagnitude(text);
  if (!m) return base::Fail(ParseFailure());
  if (m->overflow) return base::Fail(RangeFailure());
  return m->value;
}

base::Result<std::int64_t> ParseSigned(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const std::optional<Magnitude> m = ParseMagnitude(text);
  if (!m) return base::Fail(ParseFailure());
  if (m->overflow || m->value > (negative ? kNegLimit : kNegLimit - 1)) {
    return base::Fail(RangeFailure());
  }
  if (!negative) return static_cast<std::int64_t>(m->value);
  // Negate in unsigned arithmetic: the magnitude 2^63 has no positive int64.
  return static_cast<std::int64_t>(~m->value + 1);
}

base::Result<bool> ParseBool(std::string_view text) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (text == word) return true;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (text == word) return false;
  }
  return base::Fail(ParseFailure());
}

namespace {

struct Unit {
  std::string_view name;
  std::uint64_t ns;
};

constexpr std::array<Unit, 8> kUnits = {{
    {"ns", 1},
    {"us", 1'000},
    {"\u00b5s", 1'000},  // micro sign
    {"\u03bcs", 1'000},  // Greek small letter mu
    {"ms", 1'000'000},
    {"s", 1'000'000'000},
    {"m", 60'000'000'000},
    {"h", 3'600'000'000'000},
}};

// Digits past the 18th of a fraction are worth under 10^-5 ns even in hours,
// and are dropped.
constexpr std::size_t kMaxFractionDigits = 18;

// floor(0.d1d2...dk x unit_ns) for the fraction digits d1...dk, exactly, in
// 64 bits on every processor: Horner's rule from the last digit, taking the
// floor at each step, which loses nothing (floor((a + floor(y)) / 10) is
// floor((a + y) / 10) for a whole a). Every partial value stays below
// 10 x unit_ns, far inside 64 bits.
std::uint64_t FractionNs(std::string_view digits, std::uint64_t unit_ns) {
  std::uint64_t acc = 0;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    acc = (static_cast<std::uint64_t>(*it - '0') * unit_ns + acc) / 10;
  }
  return acc;
}

// One "number unit" term of a duration, as nanoseconds, removed from the
// front of `rest`. Empty when malformed or above 2^63 ns.
std::optional<std::uint64_t> TakeTerm(std::string_view& rest) {
  std::uint64_t whole = 0;
  bool any_digit = false;
  std::size_t i = 0;
  for (; i < rest.size() && IsDecimalDigit(rest[i]); ++i) {
    any_digit = true;
    const auto d = static_cast<std::uint64_t>(rest[i] - '0');
    if (whole > (kNegLimit - d) / 10) return std::nullopt;
    whole = whole * 10 + d;
  }

  std::string_view fraction;  // the kept fraction digits
  if (i < rest.size() && rest[i] == '.') {
    const std::size_t first = ++i;
    while (i < rest.size() && IsDecimalDigit(rest[i]))
      ++i;
    any_digit = any_digit || i > first;
    fraction = rest.substr(first, std::min(i - first, kMaxFractionDigits));
  }
  if (!any_digit) return std::nullopt;

  std::size_t unit_end = i;
  while (unit_end < rest.size() && rest[unit_end] != '.' && !IsDecimalDigit(rest[unit_end])) {
    ++unit_end;
  }
  const std::string_view unit_name = rest.substr(i, unit_end - i);
  rest.remove_prefix(unit_end);
  for (const Unit& unit : kUnits) {
    if (unit.name != unit_name) continue;
    if (whole > kNegLimit / unit.ns) return std::nullopt;
    const std::uint64_t whole_ns = whole * unit.ns;
    const std::uint64_t fraction_ns = FractionNs(fraction, unit.ns);
    if (fraction_ns > kNegLimit - whole_ns) return std::nullopt;
    return whole_ns + fraction_ns;
  }
  return std::nullopt;  // no unit, or an unknown one
}

}  // namespace

base::Result<std::chrono::nanoseconds> ParseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return base::Fail(ParseFailure());

  // Summed as a magnitude no larger than 2^63, checked after every term, so
  // nothing can wrap.
  std::uint64_t total = 0;
  while (!text.empty()) {
    const std::optional<std::uint64_t> term = TakeTerm(text);
    if (!term || *term > kNegLimit - total) return base::Fail(ParseFailure());
    total += *term;
  }
  if (!negative) {
    if (total > kNegLimit - 1) return base::Fail(ParseFailure());
    return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(~total + 1));
}

}  // namespace wavetally::cli
