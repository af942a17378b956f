// Strict UTF-8 decoding and encoding, shared by the JSON codec and the text
// quoting. Malformed input decodes one byte at a time as U+FFFD, so callers
// can replace or escape each invalid byte on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavetally::base {

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct DecodedRune {
  char32_t rune;
  std::size_t width;  // bytes consumed; 1 for an invalid byte, 0 for empty input
};

// Decodes the first code point of `s`. Overlong forms, surrogates, values
// above U+10FFFF and truncated sequences yield {U+FFFD, 1}.
DecodedRune DecodeRune(std::string_view s);

// True when `width` bytes decoded to U+FFFD without spelling it validly.
inline bool IsInvalid(const DecodedRune& r) {
  return r.rune == kReplacementChar && r.width == 1;
}

// Appends the UTF-8 form of `rune`; surrogates and values above U+10FFFF
// append U+FFFD.
void AppendRune(std::string& out, char32_t rune);

// How many bytes of `text` to take in a piece of at most `max` bytes (4 or
// more) so that no UTF-8 sequence is split between pieces: `max`, or less to
// leave a sequence that `max` falls inside for the next piece. Invalid input
// is cut anywhere, and every piece but an empty text's is at least 1 byte.
std::size_t Utf8PieceSize(std::string_view text, std::size_t max);

}  // namespace wavetally::base
