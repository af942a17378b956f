/*
 * Appends JSON strings and integers to the end of a caller's buffer, leaving what it already
 * holds. A string goes out in runs of plain bytes, and the byte that stops a run is either
 * escaped, if ASCII, or decoded as the start of a UTF-8 sequence. Signed and unsigned integers
 * share one template.
 */
#include "wire/json_writer.hpp"

#include <charconv>

#include "base/utf8.hpp"

namespace wavetally::wire::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes that go out unchanged: printable ASCII other than the escaped ones.
constexpr bool IsPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendControl(std::string& out, unsigned char c) {
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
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
    default:
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
  }
}

template <typename Int>
void AppendInteger(std::string& out, Int v) {
  // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room and `ec` needs no check.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    // Copy runs of plain bytes in one go.
    std::size_t run = i;
    while (run < s.size() && IsPlain(static_cast<unsigned char>(s[run])))
      ++run;
    out.append(s.substr(i, run - i));
    i = run;
    // The last run may reach the end of the text, where s[i] below would be out of range.
    if (i == s.size()) break;

    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      AppendControl(out, c);
      ++i;
      continue;
    }
    const base::DecodedRune r = base::DecodeRune(s.substr(i));
    if (base::IsInvalid(r)) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.width));
    }
    i += r.width;
  }
  out.push_back('"');
}

void AppendInt(std::string& out, std::int64_t v) {
  AppendInteger(out, v);
}

void AppendUint(std::string& out, std::uint64_t v) {
  AppendInteger(out, v);
}

}  // namespace wavetally::wire::json
