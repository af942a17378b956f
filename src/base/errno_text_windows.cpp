#include "base/errno_text_windows.hpp"

#include <fmt/format.h>
#include <windows.h>

#include "base/errno_text.hpp"

namespace wavetally::base {

std::string SystemMessageText(std::wstring_view message) {
  // The system's messages end in a line break, some with blanks before it.
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  if (message.empty()) return {};
  const auto len = static_cast<int>(message.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, message.data(), len, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, message.data(), len, text.data(), size, nullptr, nullptr);
  if (text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The language of the user, else of the system, else English (language 0),
// as the system's own tools report errors.
std::string ErrnoText(int err) {
  wchar_t* buf = nullptr;
  const DWORD len = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(err), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (len > 0 && buf != nullptr) text = SystemMessageText(std::wstring_view(buf, len));
  ::LocalFree(buf);
  if (text.empty()) return fmt::format("unknown error {}", err);
  return text;
}

int OutOfMemoryErrno() {
  return ERROR_NOT_ENOUGH_MEMORY;
}

}  // namespace wavetally::base
