// On Windows the program writes to the standard handles itself: what reaches
// a pipe, a file or a console must be the bytes it writes on Linux.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/errno_text.hpp"
#include "base/output.hpp"
#include "base/process.hpp"

namespace wavetally::base {
namespace {

DWORD StdHandleId(StdStream stream) {
  return stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

// One standard handle swapped for a pipe's write end while it lives.
class StdHandleOnPipe {
 public:
  explicit StdHandleOnPipe(StdStream stream) : id_(StdHandleId(stream)) {
    saved_ = ::GetStdHandle(id_);
    ok_ = ::CreatePipe(&read_, &write_, nullptr, 0) && ::SetStdHandle(id_, write_);
  }
  ~StdHandleOnPipe() {
    PutBack();
    if (read_ != nullptr) ::CloseHandle(read_);
  }
  bool ok() const { return ok_; }
  HANDLE read_end() const { return read_; }

  // The original handle back and the write end closed: a reader sees the end.
  void PutBack() {
    if (write_ == nullptr) return;
    ::SetStdHandle(id_, saved_);
    ::CloseHandle(write_);
    write_ = nullptr;
  }
  void CloseReadEnd() {
    ::CloseHandle(read_);
    read_ = nullptr;
  }

 private:
  DWORD id_;
  HANDLE saved_ = nullptr;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
  bool ok_ = false;
};

std::string ReadToEnd(HANDLE h) {
  std::string out;
  char buf[65536];
  DWORD got = 0;
  while (::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0)
    out.append(buf, got);
  return out;
}

// Line ends stay LF, CR stays CR, UTF-8 stays as it is, and a text far
// larger than the pipe's buffer arrives whole.
TEST(OutputWindows, EveryByteReachesAPipeAsWritten) {
  SetUpProcess();
  std::string text = "a\nb\r\n\xE2\x80\x94 \xE2\x9C\x93\n";
  for (int i = 0; i < 20000; ++i)
    text += "line " + std::to_string(i) + "\n";
  for (const StdStream stream : {StdStream::Out, StdStream::Err}) {
    StdHandleOnPipe pipe(stream);
    ASSERT_TRUE(pipe.ok());
    std::string captured;
    std::thread reader([&] { captured = ReadToEnd(pipe.read_end()); });
    const auto written = WriteFully(stream, text);
    pipe.PutBack();
    reader.join();
    ASSERT_TRUE(written.has_value()) << written.error().text();
    EXPECT_EQ(captured, text);
  }
}

// A reader that went away is an error with the system's reason, never a
// success: a report that nobody got must not end the program with 0.
TEST(OutputWindows, AWriteToAClosedPipeFailsWithTheSystemsReason) {
  StdHandleOnPipe pipe(StdStream::Out);
  ASSERT_TRUE(pipe.ok());
  pipe.CloseReadEnd();
  const auto written = WriteFully(StdStream::Out, "report\n");
  pipe.PutBack();
  ASSERT_FALSE(written.has_value());
  const std::string text = written.error().text();
  EXPECT_TRUE(text == ErrnoText(ERROR_NO_DATA) || text == ErrnoText(ERROR_BROKEN_PIPE)) << text;
}

// Anything that still goes through the C runtime keeps LF too.
TEST(OutputWindows, TheCRuntimesStandardStreamsAreBinary) {
  SetUpProcess();
  EXPECT_EQ(_setmode(_fileno(stdout), _O_BINARY), _O_BINARY);
  EXPECT_EQ(_setmode(_fileno(stderr), _O_BINARY), _O_BINARY);
}

// A console shows the characters themselves, whatever its code page, which
// the shell that started the program shares and which stays as it was.
// These need a console, which a test under Wine has only when run on a
// terminal; the build runs them once more on one, and says so.
bool HasConsole() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool ConsoleExpected() {
  return std::getenv("WAVETALLY_CONSOLE_EXPECTED") != nullptr;
}

// The first `count` characters of a line of the screen buffer.
std::wstring ShownOnLine(HANDLE out, SHORT line, DWORD count) {
  std::wstring shown(count, L'\0');
  DWORD read = 0;
  if (!::ReadConsoleOutputCharacterW(out, shown.data(), count, {0, line}, &read)) return L"?";
  shown.resize(read);
  return shown;
}

TEST(ConsoleWindows, ShowsTheCharactersAndLeavesTheCodePageAlone) {
  if (!HasConsole()) {
    if (ConsoleExpected()) FAIL() << "standard output should be a console";
    GTEST_SKIP() << "standard output is no console here";
  }
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const UINT original = ::GetConsoleOutputCP();
  ASSERT_TRUE(::SetConsoleOutputCP(437));  // lacks most of the characters below
  SetUpProcess();
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);

  // An em dash, a check mark and the two micro signs, after runs of padding
  // that make a piece of the write end inside each of them in turn; the
  // carriage return puts them at the start of the padding's last line.
  const std::string text = "\xE2\x80\x94\xE2\x9C\x93\xC2\xB5\xCE\xBC";
  const std::wstring wide = L"\u2014\u2713\u00B5\u03BC";
  for (const int pad : {0, 8182, 8184, 8186, 8187, 8189, 8190}) {
    const std::string padding = std::string(static_cast<std::size_t>(pad), 'x') + "\r";
    ASSERT_TRUE(WriteFully(StdStream::Out, padding + text + "\n").has_value());
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(::GetConsoleScreenBufferInfo(out, &info));
    const auto line = static_cast<SHORT>(info.dwCursorPosition.Y - 1);
    EXPECT_EQ(ShownOnLine(out, line, static_cast<DWORD>(wide.size())), wide) << "pad " << pad;
  }
  EXPECT_EQ(::GetConsoleOutputCP(), 437u);
  ::SetConsoleOutputCP(original);
}

}  // namespace
}  // namespace wavetally::base
