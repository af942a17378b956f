// Text from a peer made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace wavetally::base {

// `s` with every control character shown as an escape, so that a peer's text
// cannot move the cursor, clear the screen, ring the bell or forge lines of
// the report: tab, CR and LF as \t \r \n; other C0 controls and DEL as \xNN;
// C1 controls (U+0080..U+009F) as \u00NN; and each byte that is not valid
// UTF-8 as \xNN, since a lone byte 0x80..0x9F is itself a C1 control to a
// terminal in 8-bit mode; the bidirectional controls (U+200E, U+200F,
// U+202A..U+202E, U+2066..U+2069) as \u202e and the like, since they let a
// peer reorder what the reader sees. Everything else, UTF-8 included, is
// kept as it is.
std::string TerminalSafe(std::string_view s);

// A peer's text as the terminal may show it: bounded as in errors (the
// first 1,024 bytes, then "... (N bytes)"), then made terminal-safe.
std::string TerminalSafeBounded(std::string_view s);

}  // namespace wavetally::base
