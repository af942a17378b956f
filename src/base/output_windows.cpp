#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "base/errno_text.hpp"
#include "base/output.hpp"
#include "base/utf8.hpp"

namespace wavetally::base {

namespace {

// One WriteFile moves at most a DWORD's worth; keep each well below that.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

// A console takes UTF-16 in pieces of this many bytes of the UTF-8 text:
// small enough for the console's own buffer, large enough for a report.
constexpr std::size_t kConsolePiece = 8192;

HANDLE HandleOf(StdStream stream) {
  return ::GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return ::GetConsoleMode(h, &mode) != 0;
}

Result<void> LastError() {
  return Fail(MakeError(ErrnoText(static_cast<int>(::GetLastError()))));
}

// The console shows UTF-16 whatever its code page, which belongs to the
// shell as much as to us and is left as it is. Each piece ends between
// sequences, so that no character is split across two conversions; an
// invalid byte becomes U+FFFD.
Result<void> WriteToConsole(HANDLE h, std::string_view text) {
  wchar_t wide[kConsolePiece];  // never more UTF-16 units than UTF-8 bytes
  while (!text.empty()) {
    const std::size_t take = Utf8PieceSize(text, kConsolePiece);
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(take), wide,
                                            static_cast<int>(kConsolePiece));
    if (units == 0) return LastError();
    for (DWORD done = 0; done < static_cast<DWORD>(units);) {
      DWORD written = 0;
      if (!::WriteConsoleW(h, wide + done, static_cast<DWORD>(units) - done, &written, nullptr)) {
        return LastError();
      }
      if (written == 0) ::Sleep(1);  // never seen; no reason to spin if it were
      done += written;
    }
    text.remove_prefix(take);
  }
  return {};
}

}  // namespace

// Straight to the handle, past the C runtime: no text-mode translation, so
// a file or a pipe gets the bytes of every other platform.
Result<void> WriteFully(StdStream stream, std::string_view text) {
  const HANDLE h = HandleOf(stream);
  if (IsConsole(h)) return WriteToConsole(h, text);
  while (!text.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(text.size(), kMaxWrite));
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr)) return LastError();
    // A pipe someone set to PIPE_NOWAIT takes nothing while it is full and
    // offers nothing to wait on: give the reader a moment.
    if (written == 0) ::Sleep(1);
    text.remove_prefix(written);
  }
  return {};
}

void WriteAll(StdStream stream, std::string_view text) {
  (void)WriteFully(stream, text);  // best effort: nowhere to report a failed report
}

}  // namespace wavetally::base
