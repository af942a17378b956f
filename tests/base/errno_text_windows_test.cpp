// Error texts on Windows come from the system's message table: UTF-16 with
// a line break at the end and a capital first letter, where our texts want
// UTF-8 that reads on inside a wrapped message.
#include "base/errno_text_windows.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/errno_text.hpp"

namespace wavetally::base {
namespace {

TEST(ErrnoTextWindows, SystemAndWinsockCodesReadOnInAWrappedMessage) {
  const int codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NO_DATA,
                       WSAECONNRESET,        WSAECONNREFUSED,     OutOfMemoryErrno()};
  for (const int code : codes) {
    const std::string text = ErrnoText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << code << ": " << text;
    EXPECT_NE(text.back(), ' ') << code << ": " << text;
    EXPECT_FALSE(text[0] >= 'A' && text[0] <= 'Z') << code << ": " << text;
    EXPECT_NE(text.rfind("unknown error", 0), 0u) << code << ": the system has no text for it";
  }
}

TEST(ErrnoTextWindows, ACodeWithoutAMessageStillSaysWhichItWas) {
  EXPECT_EQ(ErrnoText(0x3FFFFFFF), "unknown error 1073741823");
}

// Wine's table is English only; the messages of other languages go
// through the same shaping.
TEST(ErrnoTextWindows, MessagesBecomeUtf8WithoutTheirLineBreak) {
  struct Case {
    std::wstring_view message;
    std::string_view want;
  };
  const Case cases[] = {
      {L"Access is denied.\r\n", "access is denied."},
      {L"Accès refusé.\r\n", "accès refusé."},
      {L"Überlauf.  \r\n", "Überlauf."},  // no ASCII letter to lower
      {L"Отказано в доступе.\r\n", "Отказано в доступе."},
      {L"\U0001F50C unplugged\n", "\U0001F50C unplugged"},  // a surrogate pair in UTF-16
      {L"\r\n", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SystemMessageText(c.message), c.want);
}

}  // namespace
}  // namespace wavetally::base
