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
      // Bidirectional controls, which would let a peer reorder what is read:
      // LRM, RLM, LRE..RLO and LRI..PDI; their neighbours U+200D and U+206A stay.
      {"\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069",
       "\\u200e\\u200f\\u202a\\u202b\\u202c\\u202d\\u202e\\u2066\\u2067\\u2068\\u2069"},
      {"gpj.\u202etxt", "gpj.\\u202etxt"},
      {"\u200d\u206a", "\u200d\u206a"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TerminalSafe(row.in), row.out) << row.out;
  }
}

TEST(TerminalSafeBounded, KeepsTheFirstKilobyteThenTheLengthAndEscapes) {
  EXPECT_EQ(TerminalSafeBounded("Scripted/9\u202e"), "Scripted/9\\u202e");
  const std::string huge = "\x1b" + std::string(1023, 'A') + std::string(1 << 20, 'B');
  EXPECT_EQ(TerminalSafeBounded(huge),
            "\\x1b" + std::string(1023, 'A') + "... (" + std::to_string(huge.size()) + " bytes)");
}

}  // namespace
}  // namespace wavetally::base
