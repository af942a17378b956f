// Text helpers for messages and log lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wavetally::base {

// True for letters, marks, numbers, punctuation, symbols and the ASCII space.
bool IsPrint(char32_t rune);

// The %q form of a text: in double quotes, with a backslash before `"` and
// `\`, the usual short escapes (\a \b \f \n \r \t \v), other control bytes and
// each invalid UTF-8 byte as \xNN, other non-printable code points as \uXXXX
// or \UXXXXXXXX; printable non-ASCII text is kept as it is.
std::string Quote(std::string_view s);

// How much of a peer's text may enter an error or a log line: a peer must not
// turn one frame into a megabyte-long line (or several copies of one).
inline constexpr std::size_t kPeerTextLimit = 1024;

// The %q form of peer-supplied text, bounded. Text of kPeerTextLimit bytes or
// less is exactly Quote(text); longer text keeps its first kPeerTextLimit
// bytes and adds its length: "AAAA..."... (1048564 bytes). The cut moves back
// to the start of a UTF-8 sequence that it would split, so every kept
// character is quoted as it would be in full.
std::string QuoteBounded(std::string_view text);
// The same for a text of which only `head` is at hand: a prefix of at least
// kPeerTextLimit + 3 bytes (or all of it); `total` is its full length.
std::string QuoteBounded(std::string_view head, std::size_t total);
// The same bound for text printed as it is (a JSON number's digits, a
// receiver's error message): the kept head, unquoted, then the length.
std::string Bounded(std::string_view text);

}  // namespace wavetally::base
