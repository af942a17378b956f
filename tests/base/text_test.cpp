#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.hpp"

namespace wavetally::base {
namespace {

TEST(Quote, EscapesLikeTheQuotedVerb) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"WaveTallyCLI/0.1", R"("WaveTallyCLI/0.1")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe6\x97\xa5", "\"caf\xc3\xa9 \xe6\x97\xa5\""},  // printable non-ASCII kept
      {"\xc2\xa0", R"("\u00a0")"},                                   // no-break space
      {"\xe2\x80\xa8", R"("\u2028")"},                               // line separator
      {"\xef\xbb\xbf", R"("\ufeff")"},                               // byte order mark
      {"\xc2\x85", R"("\u0085")"},                                   // C1 control
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},                       // language tag
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // a real U+FFFD stays
      {"\xff", R"("\xff")"},                                         // invalid byte
      {"a\xe2\x82z", R"("a\xe2\x82z")"},                             // truncated sequence
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                         // encoded surrogate
      {"\xc0\x80", R"("\xc0\x80")"},                                 // overlong NUL
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // emoji
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Quote(c.in), c.want) << "input bytes: " << c.in.size();
  }
}

// Peer text up to the limit is quoted exactly as Quote does; past it, the
// first 1024 bytes and the full length.
TEST(QuoteBounded, KeepsTheFirst1024BytesAndAddsTheLength) {
  const std::string k1024(1024, 'A');
  const std::string del1024(1024, '\x7f');
  std::string del_quoted;
  for (int i = 0; i < 1024; ++i)
    del_quoted += "\\x7f";
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"1024 bytes", k1024, '"' + k1024 + '"'},
      {"1025 bytes", k1024 + "B", '"' + k1024 + "\"... (1025 bytes)"},
      {"a megabyte", std::string(1 << 20, 'A'), '"' + k1024 + "\"... (1048576 bytes)"},
      {"1024 escaped bytes", del1024, '"' + del_quoted + '"'},
      {"1025 escaped bytes", del1024 + "\x7f", '"' + del_quoted + "\"... (1025 bytes)"},
      // A 3-byte character at 1023..1025 would be split: it is left out
      // whole rather than quoted as two stray bytes.
      {"character across the cut", std::string(1023, 'a') + "\xe6\x97\xa5z",
       '"' + std::string(1023, 'a') + "\"... (1027 bytes)"},
      // A 2-byte character that ends at 1024 is kept.
      {"character up to the cut", std::string(1022, 'a') + "\xc3\xa9z",
       '"' + std::string(1022, 'a') + "\xc3\xa9\"... (1025 bytes)"},
      // Invalid bytes are not characters: the cut falls right at 1024.
      {"invalid bytes across the cut", std::string(1023, 'a') + "\xe6\x97z",
       '"' + std::string(1023, 'a') + "\\xe6\"... (1026 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuoteBounded(c.in), c.want) << c.name;
  }
  // Only a prefix at hand, with the length of the whole.
  EXPECT_EQ(QuoteBounded(k1024 + "BBB", 5000), '"' + k1024 + "\"... (5000 bytes)");
  EXPECT_EQ(QuoteBounded("abc", 3), R"("abc")");

  EXPECT_EQ(Bounded(std::string(1024, '7')), std::string(1024, '7'));
  EXPECT_EQ(Bounded(std::string(1030, '7')), std::string(1024, '7') + "... (1030 bytes)");
  EXPECT_EQ(Bounded(std::string(1023, 'a') + "\xe6\x97\xa5z"),
            std::string(1023, 'a') + "... (1027 bytes)");
}

TEST(Utf8, DecodesStrictlyAndEncodesBack) {
  EXPECT_EQ(DecodeRune("\xf4\x8f\xbf\xbf").rune, U'\U0010FFFF');
  EXPECT_TRUE(IsInvalid(DecodeRune("\xf4\x90\x80\x80")));  // above U+10FFFF
  EXPECT_TRUE(IsInvalid(DecodeRune("\xe0\x9f\xbf")));      // overlong
  EXPECT_EQ(DecodeRune("").width, 0u);
  std::string out;
  for (char32_t r : {U'A', U'\u00e9', U'\u20ac', U'\U0001F600', char32_t{0xD800}})
    AppendRune(out, r);
  EXPECT_EQ(out, "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbd");
}

// A piece never ends inside a sequence, whichever byte of it the limit
// falls on; invalid bytes are cut where they fall, never stalling.
TEST(Utf8, PiecesEndBetweenSequences) {
  const std::string euro = "\xe2\x82\xac";
  const std::string face = "\xf0\x9f\x98\x80";
  struct Case {
    std::string text;
    std::size_t max;
    std::size_t want;
  };
  const Case cases[] = {
      {"", 4, 0},
      {"abc", 4, 3},
      {"abcdef", 4, 4},
      {"ab" + euro, 4, 2},       // the limit after two of its three bytes
      {"abc" + euro, 4, 3},      // after one
      {"a" + face + "z", 4, 1},  // after three of four
      {"abc" + face, 4, 3},      // after one of four
      {face + face, 4, 4},       // whole at the limit
      {face + face, 6, 4},
      {euro + euro, 5, 3},
      {"\xc2\xb5\xc2\xb5\xc2\xb5", 5, 4},  // micro signs
      {"abc\x80\x80\x80\x80\x80", 4, 2},   // stray continuation bytes
      {"\x80\x80\x80\x80\x80\x80", 4, 4},
      {"\x80\x80\x80\x80\x80\x80", 2, 2},
      {"ab\xe2\x82\xe2\x82", 4, 4},  // a truncated sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8PieceSize(c.text, c.max), c.want) << base::Quote(c.text) << " max " << c.max;
  }
  // Pieces of a long mixed text join back to it and each decodes whole.
  std::string text;
  for (int i = 0; i < 50; ++i)
    text += "a" + euro + face + "\xc2\xb5";
  for (std::size_t max = 4; max < 12; ++max) {
    std::string_view rest = text;
    std::string joined;
    while (!rest.empty()) {
      const std::size_t n = Utf8PieceSize(rest, max);
      ASSERT_GT(n, 0u);
      ASSERT_LE(n, max);
      for (std::string_view piece = rest.substr(0, n); !piece.empty();) {
        const DecodedRune r = DecodeRune(piece);
        ASSERT_FALSE(IsInvalid(r)) << "max " << max;
        piece.remove_prefix(r.width);
      }
      joined.append(rest.substr(0, n));
      rest.remove_prefix(n);
    }
    EXPECT_EQ(joined, text);
  }
}

}  // namespace
}  // namespace wavetally::base
