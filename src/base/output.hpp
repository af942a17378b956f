// Writing whole texts to the standard streams.
#pragma once

#include <string_view>

namespace wavetally::base {

// Writes all of `text` to `fd` with as few write calls as the descriptor
// allows (one, unless it is a slow pipe). Failures are dropped: there is
// nowhere left to report them.
void WriteAll(int fd, std::string_view text);

}  // namespace wavetally::base
