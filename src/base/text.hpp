// Text helpers for messages and log lines.
#pragma once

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

}  // namespace wavetally::base
