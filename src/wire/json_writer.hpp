// The byte-exact output form of the protocol's JSON: compact, integers in
// plain decimal, strings escaped so that they are safe to embed in HTML and
// JavaScript and always valid UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wavetally::wire::json {

// Appends `s` as a JSON string: `"` and `\` escaped, \b \f \n \r \t, other
// control bytes and < > & as \u00XX, U+2028 and U+2029 escaped, and each
// byte that is not part of valid UTF-8 as \ufffd.
void AppendString(std::string& out, std::string_view s);

void AppendInt(std::string& out, std::int64_t v);
void AppendUint(std::string& out, std::uint64_t v);

}  // namespace wavetally::wire::json
