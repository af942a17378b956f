#include "base/terminal_text.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace wavetally::base {

namespace {

bool IsBidiControl(char32_t rune) {
  return rune == 0x200E || rune == 0x200F || (rune >= 0x202A && rune <= 0x202E) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

bool IsControl(char32_t rune) {
  return rune < 0x20 || (rune >= 0x7F && rune <= 0x9F) || IsBidiControl(rune);
}

void AppendControl(std::string& out, char32_t rune) {
  switch (rune) {
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    default:
      break;
  }
  const auto code = static_cast<unsigned>(rune);
  if (rune < 0x80) {
    fmt::format_to(std::back_inserter(out), "\\x{:02x}", code);
  } else {
    fmt::format_to(std::back_inserter(out), "\\u{:04x}", code);
  }
}

}  // namespace

std::string TerminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    const DecodedRune r = DecodeRune(s);
    if (IsInvalid(r)) {
      fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(s[0]));
    } else if (IsControl(r.rune)) {
      AppendControl(out, r.rune);
    } else {
      out.append(s.substr(0, r.width));
    }
    s.remove_prefix(r.width);
  }
  return out;
}

std::string TerminalSafeBounded(std::string_view s) {
  return TerminalSafe(Bounded(s));
}

}  // namespace wavetally::base
