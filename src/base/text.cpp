#include "base/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/utf8.hpp"

namespace wavetally::base {

namespace {

struct RuneRange {
  char32_t lo;
  char32_t hi;
};

constexpr RuneRange kPrintable[] = {
#include "base/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHex[(value >> shift) & 0xF]);
  }
}

void AppendEscaped(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
    default:
      break;
  }
  if (rune < 0x20 || rune == 0x7F) {
    out += "\\x";
    AppendHex(out, rune, 2);
  } else if (rune < 0x10000) {
    out += "\\u";
    AppendHex(out, rune, 4);
  } else {
    out += "\\U";
    AppendHex(out, rune, 8);
  }
}

// The first kPeerTextLimit bytes of `text`, less a UTF-8 sequence that the
// cut would split (quoted on its own, its bytes would read as \xNN escapes).
std::string_view KeptHead(std::string_view text) {
  std::string_view head = text.substr(0, kPeerTextLimit);
  // A sequence is at most 4 bytes: only the last 3 kept bytes can start one
  // that runs past the cut.
  for (std::size_t back = 1; back <= 3 && back <= head.size(); ++back) {
    const std::size_t start = head.size() - back;
    const DecodedRune r = DecodeRune(text.substr(start));
    if (IsInvalid(r)) continue;
    if (start + r.width > head.size()) return head.substr(0, start);
    break;
  }
  return head;
}

std::string LengthSuffix(std::size_t total) {
  return fmt::format("... ({} bytes)", total);
}

}  // namespace

bool IsPrint(char32_t rune) {
  if (rune < 0x80) return rune >= 0x20 && rune < 0x7F;
  const auto* it =
      std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                       [](char32_t r, const RuneRange& range) { return r < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  return rune <= std::prev(it)->hi;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  while (!s.empty()) {
    const DecodedRune r = DecodeRune(s);
    if (IsInvalid(r)) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(s[0]), 2);
    } else if (r.rune == '"' || r.rune == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.rune));
    } else if (IsPrint(r.rune)) {
      out.append(s.substr(0, r.width));
    } else {
      AppendEscaped(out, r.rune);
    }
    s.remove_prefix(r.width);
  }
  out.push_back('"');
  return out;
}

std::string QuoteBounded(std::string_view text) {
  return QuoteBounded(text, text.size());
}

std::string QuoteBounded(std::string_view head, std::size_t total) {
  if (total <= kPeerTextLimit) return Quote(head.substr(0, total));
  return Quote(KeptHead(head)) + LengthSuffix(total);
}

std::string Bounded(std::string_view text) {
  if (text.size() <= kPeerTextLimit) return std::string(text);
  return std::string(KeptHead(text)) + LengthSuffix(text.size());
}

}  // namespace wavetally::base
