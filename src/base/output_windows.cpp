#include <windows.h>

#include <algorithm>
#include <cstddef>

#include "base/errno_text.hpp"
#include "base/output.hpp"

namespace wavetally::base {

namespace {

// One WriteFile moves at most a DWORD's worth; keep each well below that.
constexpr std::size_t kMaxWrite = std::size_t{1} << 30;

HANDLE HandleOf(StdStream stream) {
  return ::GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

// Straight to the handle, past the C runtime: no text-mode translation, so
// the bytes are those of every other platform. A console takes them as UTF-8
// once SetUpProcess has set its code page.
Result<void> WriteFully(StdStream stream, std::string_view text) {
  const HANDLE h = HandleOf(stream);
  while (!text.empty()) {
    const auto chunk = static_cast<DWORD>(std::min(text.size(), kMaxWrite));
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), chunk, &written, nullptr)) {
      return Fail(MakeError(ErrnoText(static_cast<int>(::GetLastError()))));
    }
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
