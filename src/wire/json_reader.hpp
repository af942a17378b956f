// A strict reader for the protocol's flat JSON objects. Validation covers
// the whole input (nested values included, without recursion); members of the
// top-level object are then visited in order so that callers can apply
// "last one wins" and "null changes nothing".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace wavetally::wire::json {

// Deeper nesting is refused, so that a hostile frame cannot make any reader
// of ours (or a later one that recurses) exhaust its stack.
inline constexpr std::size_t kMaxDepth = 10000;

enum class Kind { Null, Bool, Number, String, Array, Object };

// One validated value: its raw bytes, quotes and all.
struct Value {
  std::string_view raw;
  Kind kind;
};

struct Member {
  std::string_view raw_key;  // the key's raw bytes, quotes included
  Value value;
};

// Succeeds when `data` is exactly one JSON value, optionally surrounded by
// space, tab, CR and LF.
base::Result<void> Validate(std::string_view data);

// Walks the members of the top-level object of input that Validate accepted.
class MemberCursor {
 public:
  // A top-level null is an object without members; other kinds fail.
  static base::Result<MemberCursor> Open(std::string_view validated);

  // The next member, or nullopt after the last one.
  std::optional<Member> Next();

 private:
  explicit MemberCursor(std::string_view data, std::size_t pos) : data_(data), pos_(pos) {}
  std::string_view data_;
  std::size_t pos_;
};

// The text of a raw JSON string: escapes resolved, surrogate pairs joined,
// lone surrogates and each invalid UTF-8 byte replaced by U+FFFD.
std::string Unescape(std::string_view raw);

// Replaces `buf` by the text of the raw JSON string that stands in it at
// `pos` (`raw_size` bytes, quotes included), reusing its memory: a long
// string then costs no second buffer. Returns false, with `buf` untouched,
// where the text would not fit in the raw bytes as it is written over them.
bool UnescapeInPlace(std::string& buf, std::size_t pos, std::size_t raw_size);

// The start of that text and its full length, for an error that quotes a
// bounded part of it: `head` holds at least the first `limit` bytes (a few
// more where a piece ends past them), or all of the text if it is shorter.
struct UnescapedHead {
  std::string head;
  std::size_t total = 0;
};
UnescapedHead UnescapeHead(std::string_view raw, std::size_t limit);

// Whether a raw key names `field` (lower-case ASCII) when letter case is
// ignored the way Unicode simple case folding does: "TYPE", "Seq" and
// "\u0074ype" match; so does U+017F LONG S for "s".
bool KeyMatches(std::string_view raw_key, std::string_view field);

// Field conversions. A null value yields nullopt (the field keeps its
// value); a value of another kind, a fraction, an exponent or a number out
// of range fails with a description naming `field`.
base::Result<std::optional<std::string>> ReadString(const Value& v, std::string_view field);
base::Result<std::optional<std::int64_t>> ReadInt64(const Value& v, std::string_view field);
base::Result<std::optional<std::uint64_t>> ReadUint64(const Value& v, std::string_view field);

}  // namespace wavetally::wire::json
