// The command line as Windows hands it over (UTF-16, split by the C
// runtime's quoting rules) in the UTF-8 that the rest of the program reads.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace wavetally::cli {

// argv[0..argc) in UTF-8. An unpaired surrogate, which UTF-8 cannot carry,
// fails the whole conversion with a line that names the argument: changed
// to anything else, a host name or a value would be another one. In
// argv[0], shown only as the program's name, it becomes U+FFFD.
base::Result<std::vector<std::string>> Utf8Arguments(int argc, const wchar_t* const* argv);

}  // namespace wavetally::cli
