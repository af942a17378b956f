#include "wire/json_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace wavetally::wire::json {

using base::Error;
using base::ErrorKind;
using base::Fail;
using base::Result;

namespace {

constexpr bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool IsHex(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

Error JsonError(std::string text) {
  return base::MakeError("json: " + std::move(text));
}

// The offending byte as a quoted character: 'x', or '\xNN' for the rest.
std::string DescribeChar(char c) {
  if (c == '\'') return R"('\'')";
  if (c >= 0x20 && c < 0x7F) return fmt::format("'{}'", c);
  return fmt::format(R"('\x{:02x}')", static_cast<unsigned char>(c));
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

Kind KindOf(char first) {
  switch (first) {
    case '"':
      return Kind::String;
    case '{':
      return Kind::Object;
    case '[':
      return Kind::Array;
    case 't':
    case 'f':
      return Kind::Bool;
    case 'n':
      return Kind::Null;
    default:
      return Kind::Number;
  }
}

// The syntax check. It walks the input once with an explicit record of the
// open containers instead of recursion, so depth costs no stack.
class Validator {
 public:
  explicit Validator(std::string_view s) : s_(s) {}

  Result<void> Run() {
    enum class State { Value, Key, AfterValue };
    State state = State::Value;
    for (;;) {
      switch (state) {
        case State::Value: {
          SkipSpace();
          if (AtEnd()) return Fail(Unexpected("looking for beginning of value"));
          const char c = s_[pos_];
          if (c == '{' || c == '[') {
            if (depth_ == kMaxDepth) {
              return Fail(Error(ErrorKind::NestingTooDeep,
                                fmt::format("json: exceeded max depth of {}", kMaxDepth)));
            }
            ++pos_;
            SkipSpace();
            if (!AtEnd() && s_[pos_] == (c == '{' ? '}' : ']')) {
              ++pos_;
              state = State::AfterValue;
              break;
            }
            Push(c == '{');
            state = c == '{' ? State::Key : State::Value;
            break;
          }
          if (auto scanned = ScanScalar(c); !scanned) return scanned;
          state = State::AfterValue;
          break;
        }
        case State::Key: {
          SkipSpace();
          if (AtEnd() || s_[pos_] != '"') {
            return Fail(Unexpected("looking for beginning of object key string"));
          }
          if (auto key = ScanString(); !key) return key;
          SkipSpace();
          if (AtEnd() || s_[pos_] != ':') return Fail(Unexpected("after object key"));
          ++pos_;
          state = State::Value;
          break;
        }
        case State::AfterValue: {
          SkipSpace();
          if (depth_ == 0) {
            if (!AtEnd()) return Fail(Unexpected("after top-level value"));
            return {};
          }
          const bool object = InObject();
          if (AtEnd()) return Fail(Unexpected(""));
          const char c = s_[pos_];
          if (c == ',') {
            ++pos_;
            state = object ? State::Key : State::Value;
          } else if (c == (object ? '}' : ']')) {
            ++pos_;
            Pop();
          } else {
            return Fail(Unexpected(object ? "after object key:value pair" : "after array element"));
          }
          break;
        }
      }
    }
  }

 private:
  bool AtEnd() const { return pos_ >= s_.size(); }

  void SkipSpace() {
    while (!AtEnd() && IsSpace(s_[pos_]))
      ++pos_;
  }

  Error Unexpected(std::string_view context) const {
    if (AtEnd()) return JsonError("unexpected end of JSON input");
    return JsonError(fmt::format("invalid character {} {}", DescribeChar(s_[pos_]), context));
  }

  Result<void> ScanScalar(char c) {
    if (c == '"') return ScanString();
    if (c == '-' || IsDigit(c)) return ScanNumber();
    if (c == 't') return ScanLiteral("true");
    if (c == 'f') return ScanLiteral("false");
    if (c == 'n') return ScanLiteral("null");
    return Fail(Unexpected("looking for beginning of value"));
  }

  Result<void> ScanString() {
    ++pos_;  // opening quote
    while (!AtEnd()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c < 0x20) return Fail(Unexpected("in string literal"));
      if (c != '\\') {
        ++pos_;
        continue;
      }
      ++pos_;
      if (AtEnd()) break;
      const char e = s_[pos_];
      if (e == 'u') {
        ++pos_;
        for (int i = 0; i < 4; ++i, ++pos_) {
          if (AtEnd()) return Fail(Unexpected(""));
          if (!IsHex(s_[pos_])) return Fail(Unexpected("in \\u hexadecimal character escape"));
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        ++pos_;
      } else {
        return Fail(Unexpected("in string escape code"));
      }
    }
    return Fail(Unexpected(""));
  }

  Result<void> ScanDigits(std::string_view context) {
    if (AtEnd() || !IsDigit(s_[pos_])) return Fail(Unexpected(context));
    while (!AtEnd() && IsDigit(s_[pos_]))
      ++pos_;
    return {};
  }

  Result<void> ScanNumber() {
    if (s_[pos_] == '-') ++pos_;
    if (!AtEnd() && s_[pos_] == '0') {
      ++pos_;
    } else if (auto digits = ScanDigits("in numeric literal"); !digits) {
      return digits;
    }
    if (!AtEnd() && s_[pos_] == '.') {
      ++pos_;
      if (auto frac = ScanDigits("after decimal point in numeric literal"); !frac) return frac;
    }
    if (!AtEnd() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!AtEnd() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (auto exp = ScanDigits("in exponent of numeric literal"); !exp) return exp;
    }
    return {};
  }

  Result<void> ScanLiteral(std::string_view word) {
    for (char want : word) {
      if (AtEnd() || s_[pos_] != want) {
        return Fail(Unexpected(fmt::format("in literal {}", word)));
      }
      ++pos_;
    }
    return {};
  }

  // Per open container, whether it is an object. Protocol messages nest one
  // level, so the first levels live in place; deeper ones spill to the heap.
  void Push(bool object) {
    if (depth_ < kInline) {
      inline_[depth_] = object;
    } else {
      deep_.push_back(object);
    }
    ++depth_;
  }
  bool InObject() const { return depth_ <= kInline ? inline_[depth_ - 1] : deep_.back(); }
  void Pop() {
    --depth_;
    if (depth_ >= kInline) deep_.pop_back();
  }

  static constexpr std::size_t kInline = 32;
  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool inline_[kInline];
  std::vector<bool> deep_;
};

// Returns the position just past the validated value that starts at `pos`.
std::size_t SkipValue(std::string_view s, std::size_t pos) {
  auto skip_string = [&s](std::size_t p) {
    for (++p; s[p] != '"'; ++p) {
      if (s[p] == '\\') ++p;
    }
    return p + 1;
  };
  const char first = s[pos];
  if (first == '"') return skip_string(pos);
  if (first == '{' || first == '[') {
    std::size_t depth = 0;
    while (true) {
      const char c = s[pos];
      if (c == '"') {
        pos = skip_string(pos);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return pos + 1;
      }
      ++pos;
    }
  }
  while (pos < s.size() && std::string_view(",}] \t\n\r").find(s[pos]) == std::string_view::npos) {
    ++pos;
  }
  return pos;
}

std::size_t SkipSpaceAt(std::string_view s, std::size_t pos) {
  while (pos < s.size() && IsSpace(s[pos]))
    ++pos;
  return pos;
}

unsigned HexValue(char c) {
  if (IsDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

// Reads \uXXXX at s[pos] if it is there.
std::optional<char32_t> HexEscapeAt(std::string_view s, std::size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!IsHex(s[i])) return std::nullopt;
    v = (v << 4) | HexValue(s[i]);
  }
  return v;
}

bool EqualsFolded(std::string_view key, std::string_view field) {
  std::size_t fi = 0;
  while (!key.empty()) {
    const base::DecodedRune r = base::DecodeRune(key);
    key.remove_prefix(r.width);
    char32_t c = r.rune;
    if (c >= 'A' && c <= 'Z') {
      c += 'a' - 'A';
    } else if (c == 0x017F) {  // LONG S folds with s
      c = 's';
    } else if (c == 0x212A) {  // KELVIN SIGN folds with k
      c = 'k';
    }
    if (fi == field.size() || c != static_cast<unsigned char>(field[fi])) return false;
    ++fi;
  }
  return fi == field.size();
}

Error FieldError(std::string_view field, std::string_view want, std::string_view got) {
  return JsonError(fmt::format("field \"{}\" wants {}, got {}", field, want, got));
}

// The integer text of a number value, or an error for fractions and exponents.
Result<std::string_view> IntegerText(const Value& v, std::string_view field,
                                     std::string_view want) {
  if (v.kind != Kind::Number) return Fail(FieldError(field, want, KindName(v.kind)));
  if (v.raw.find_first_of(".eE") != std::string_view::npos) {
    return Fail(FieldError(field, want, base::Bounded(v.raw)));
  }
  return v.raw;
}

template <typename Int>
Result<std::optional<Int>> ReadInteger(const Value& v, std::string_view field,
                                       std::string_view want) {
  if (v.kind == Kind::Null) return std::optional<Int>();
  auto text = IntegerText(v, field, want);
  if (!text) return Fail(std::move(text).error());
  Int out{};
  const char* end = text->data() + text->size();
  const auto [ptr, ec] = std::from_chars(text->data(), end, out);
  if (ec == std::errc::result_out_of_range) {
    return Fail(
        JsonError(fmt::format("field \"{}\" value {} out of range", field, base::Bounded(*text))));
  }
  if (ec != std::errc() || ptr != end) return Fail(FieldError(field, want, base::Bounded(*text)));
  return std::optional<Int>(out);
}

}  // namespace

Result<void> Validate(std::string_view data) {
  return Validator(data).Run();
}

Result<MemberCursor> MemberCursor::Open(std::string_view validated) {
  const std::size_t pos = SkipSpaceAt(validated, 0);
  const Kind kind = KindOf(validated[pos]);
  if (kind == Kind::Null) return MemberCursor(std::string_view(), 0);
  if (kind != Kind::Object) {
    return Fail(JsonError(fmt::format("cannot read {} as an object", KindName(kind))));
  }
  return MemberCursor(validated, pos + 1);
}

std::optional<Member> MemberCursor::Next() {
  pos_ = SkipSpaceAt(data_, pos_);
  if (pos_ < data_.size() && data_[pos_] == ',') pos_ = SkipSpaceAt(data_, pos_ + 1);
  if (pos_ >= data_.size() || data_[pos_] == '}') {
    pos_ = data_.size();
    return std::nullopt;
  }
  const std::size_t key_end = SkipValue(data_, pos_);
  const std::string_view raw_key = data_.substr(pos_, key_end - pos_);
  const std::size_t value_pos = SkipSpaceAt(data_, SkipSpaceAt(data_, key_end) + 1);  // past ':'
  const std::size_t value_end = SkipValue(data_, value_pos);
  pos_ = value_end;
  return Member{raw_key,
                Value{data_.substr(value_pos, value_end - value_pos), KindOf(data_[value_pos])}};
}

namespace {

// Calls emit(piece, consumed) with the text of a raw JSON string, piece by
// piece: escapes resolved, surrogate pairs joined, lone surrogates and each
// invalid UTF-8 byte replaced by U+FFFD. `consumed` is how many bytes of the
// string's inside (after the opening quote) the pieces so far stand for.
template <typename Emit>
void UnescapeEach(std::string_view raw, Emit emit) {
  const std::string_view s = raw.substr(1, raw.size() - 2);
  std::size_t i = 0;
  const auto emit_rune = [&emit, &i](char32_t rune) {
    std::string encoded;  // at most 4 bytes: no allocation
    base::AppendRune(encoded, rune);
    emit(std::string_view(encoded), i);
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\') {
      const char e = s[i + 1];
      if (e != 'u') {
        static constexpr std::string_view kFrom = "\"\\/bfnrt";
        static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
        i += 2;
        emit(kTo.substr(kFrom.find(e), 1), i);
        continue;
      }
      char32_t rune = *HexEscapeAt(s, i);
      i += 6;
      if (rune >= 0xD800 && rune <= 0xDFFF) {
        // A high surrogate joins with a following low one; anything else is
        // replaced, and the escape after it is read on its own.
        const auto low = HexEscapeAt(s, i);
        if (rune <= 0xDBFF && low && *low >= 0xDC00 && *low <= 0xDFFF) {
          rune = 0x10000 + ((rune - 0xD800) << 10) + (*low - 0xDC00);
          i += 6;
        } else {
          rune = base::kReplacementChar;
        }
      }
      emit_rune(rune);
      continue;
    }
    // A run of plain bytes goes out as one piece.
    std::size_t end = i;
    while (end < s.size() && s[end] != '\\') {
      if (static_cast<unsigned char>(s[end]) < 0x80) {
        ++end;
        continue;
      }
      const base::DecodedRune r = base::DecodeRune(s.substr(end));
      if (base::IsInvalid(r)) break;
      end += r.width;
    }
    if (end > i) {
      const std::size_t start = i;
      i = end;
      emit(s.substr(start, end - start), i);
      continue;
    }
    ++i;  // an invalid byte
    emit_rune(base::kReplacementChar);
  }
}

}  // namespace

std::string Unescape(std::string_view raw) {
  // A long text is measured first and built in a buffer of its exact size:
  // one with invalid bytes grows up to three times its raw size, and growing
  // by doubling would hold two buffers of that at once.
  constexpr std::size_t kMeasureAbove = 256;
  std::size_t size = raw.size();
  if (raw.size() > kMeasureAbove) {
    size = 0;
    UnescapeEach(raw, [&size](std::string_view piece, std::size_t) { size += piece.size(); });
  }
  std::string out;
  out.reserve(size);
  UnescapeEach(raw, [&out](std::string_view piece, std::size_t) { out.append(piece); });
  return out;
}

bool UnescapeInPlace(std::string& buf, std::size_t pos, std::size_t raw_size) {
  const std::string_view raw = std::string_view(buf).substr(pos, raw_size);
  // Writing over the raw bytes is safe while the text never runs ahead of
  // the raw bytes read so far; only invalid bytes (1 raw byte, 3 of text)
  // can make it.
  bool fits = true;
  std::size_t size = 0;
  UnescapeEach(raw, [&fits, &size](std::string_view piece, std::size_t consumed) {
    size += piece.size();
    fits = fits && size <= consumed;
  });
  if (!fits) return false;
  const std::size_t inside = pos + 1;  // past the opening quote
  std::size_t written = 0;
  UnescapeEach(raw, [&buf, inside, &written](std::string_view piece, std::size_t) {
    // A plain piece is a view of the bytes being overwritten: move, not copy.
    std::memmove(buf.data() + inside + written, piece.data(), piece.size());
    written += piece.size();
  });
  buf.resize(inside + written);
  buf.erase(0, inside);
  return true;
}

UnescapedHead UnescapeHead(std::string_view raw, std::size_t limit) {
  UnescapedHead h;
  UnescapeEach(raw, [&h, limit](std::string_view piece, std::size_t) {
    if (h.head.size() < limit) h.head.append(piece.substr(0, limit + 4 - h.head.size()));
    h.total += piece.size();
  });
  return h;
}

bool KeyMatches(std::string_view raw_key, std::string_view field) {
  const std::string_view inner = raw_key.substr(1, raw_key.size() - 2);
  // A field's character takes at most 6 raw bytes (\uXXXX): a longer key
  // cannot match, and is not worth unescaping.
  if (inner.size() > 6 * field.size()) return false;
  if (inner.find('\\') == std::string_view::npos) return EqualsFolded(inner, field);
  return EqualsFolded(Unescape(raw_key), field);
}

Result<std::optional<std::string>> ReadString(const Value& v, std::string_view field) {
  if (v.kind == Kind::Null) return std::optional<std::string>();
  if (v.kind != Kind::String) return Fail(FieldError(field, "a string", KindName(v.kind)));
  return std::optional<std::string>(Unescape(v.raw));
}

Result<std::optional<std::int64_t>> ReadInt64(const Value& v, std::string_view field) {
  return ReadInteger<std::int64_t>(v, field, "an integer");
}

Result<std::optional<std::uint64_t>> ReadUint64(const Value& v, std::string_view field) {
  if (v.kind == Kind::Number && v.raw.starts_with('-')) {
    return Fail(FieldError(field, "an unsigned integer", base::Bounded(v.raw)));
  }
  return ReadInteger<std::uint64_t>(v, field, "an unsigned integer");
}

}  // namespace wavetally::wire::json
