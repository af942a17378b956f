#include "base/terminal_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace wavetally::base {
namespace {

TEST(TerminalSafe, ShowsEveryControlAsAnEscapeAndKeepsPrintableText) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {"WaveTallyCLI/0.1", "WaveTallyCLI/0.1"},
      {"", ""},
      {"tab\tcr\rlf\n", "tab\\tcr\\rlf\\n"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {std::string("nul\0bel\a", 8), "nul\\x00bel\\x07"},
      {"del\x7f", "del\\x7f"},
      {"\x1b]0;owned\a", "\\x1b]0;owned\\x07"},
      // C1 controls spelt in UTF-8: NEL and CSI.
      {"next\xc2\x85line \xc2\x9b"
       "2J",
       "next\\u0085line \\u009b2J"},
      // Bytes that are no UTF-8 at all: a lone CSI byte and a cut-off sequence.
      {"\x9b"
       "2J \xe2\x82",
       "\\x9b2J \\xe2\\x82"},
      // Printable non-ASCII stays byte for byte, U+00A0 right after the C1 range too.
      {"Gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xc2\xa0\xf0\x9f\x93\xb6",
       "Gr\xc3\xbc\xc3\x9f \xe2\x86\x92 \xc2\xa0\xf0\x9f\x93\xb6"},
      {"back\\slash \"quoted\"", "back\\slash \"quoted\""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TerminalSafe(row.in), row.out) << row.out;
  }
}

}  // namespace
}  // namespace wavetally::base
