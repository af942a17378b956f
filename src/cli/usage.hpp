// The usage text, written to standard error on a help request and after
// every command-line error.
#pragma once

#include <string>
#include <string_view>

namespace wavetally::cli {

// The whole usage text; `program` is the invocation name, shown unchanged.
std::string UsageText(std::string_view program);

// The flag listing part of it: two or one lines per flag, sorted by name.
std::string FlagListing();

}  // namespace wavetally::cli
