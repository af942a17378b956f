#include "cli/arguments_windows.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <optional>
#include <string_view>

namespace wavetally::cli {

namespace {

// Empty when `strict` and the text holds an unpaired surrogate.
std::optional<std::string> ToUtf8(std::wstring_view text, bool strict) {
  if (text.empty()) return std::string();
  const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(text.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  if (::WideCharToMultiByte(CP_UTF8, flags, text.data(), length, out.data(), size, nullptr,
                            nullptr) != size) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

base::Result<std::vector<std::string>> Utf8Arguments(int argc, const wchar_t* const* argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) {
    std::optional<std::string> arg = ToUtf8(argv[i], i > 0);
    if (!arg) {
      return base::Failure(base::MakeError(
          fmt::format("error: argument {} is not valid Unicode (an unpaired surrogate)", i)));
    }
    args.push_back(*std::move(arg));
  }
  return args;
}

}  // namespace wavetally::cli
