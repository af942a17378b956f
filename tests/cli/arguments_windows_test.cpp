// The UTF-16 command line becomes UTF-8 once, at the entry point.
#include "cli/arguments_windows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wavetally::cli {
namespace {

base::Result<std::vector<std::string>> Convert(const std::vector<std::wstring>& wide) {
  std::vector<const wchar_t*> argv;
  for (const std::wstring& arg : wide)
    argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return Utf8Arguments(static_cast<int>(wide.size()), argv.data());
}

TEST(Utf8Arguments, EveryCharacterArrivesAsItsUtf8) {
  struct Case {
    std::wstring in;
    std::string want;
  };
  const Case cases[] = {
      {L"", ""},
      {L"-duration", "-duration"},
      {L"999\u00b5s", "999\xc2\xb5s"},  // micro sign, 0xB5 in Windows-1252
      {L"999\u03bcs", "999\xce\xbcs"},  // Greek mu, in no Western code page
      {L"b\u00fccher.example",
       "b\xc3\xbc"
       "cher.example"},
      {L"\u5341\u79d2", "\xe5\x8d\x81\xe7\xa7\x92"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},  // a surrogate pair
      {L"\uFFFD", "\xef\xbf\xbd"},          // a real replacement character
  };
  for (const Case& c : cases) {
    const auto args = Convert({L"C:\\wavetally.exe", c.in});
    ASSERT_TRUE(args.has_value()) << c.want;
    EXPECT_EQ(*args, (std::vector<std::string>{"C:\\wavetally.exe", c.want}));
  }
  const auto none = Convert({});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Changed into anything else, a host name or a value would be another one:
// an unpaired surrogate refuses the command line and says where it is.
TEST(Utf8Arguments, AnUnpairedSurrogateIsRefusedWithItsPlace) {
  for (const std::wstring& bad : {std::wstring(L"a\xD800z"), std::wstring(L"a\xDC00"),
                                  std::wstring(L"\xDFFF\xD800"), std::wstring(1, L'\xD83D')}) {
    const auto args = Convert({L"wavetally.exe", L"-host", bad});
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().text(),
              "error: argument 2 is not valid Unicode (an unpaired surrogate)");
  }
}

// The program's own path is only shown, in the usage text: there the
// replacement character stands for it rather than refusing to run.
TEST(Utf8Arguments, TheProgramsPathIsShownWithAReplacementCharacter) {
  const auto args = Convert({L"C:\\a\xD800\\wavetally.exe", L"-h"});
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ((*args)[0], "C:\\a\xef\xbf\xbd\\wavetally.exe");
}

}  // namespace
}  // namespace wavetally::cli
