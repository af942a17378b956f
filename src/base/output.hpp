// Writing whole texts to the standard streams.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace wavetally::base {

// Writes all of `text` to `fd` with as few write calls as the descriptor
// allows. A descriptor that would block (a non-blocking pipe that is full
// for a moment) is waited for, an interrupted write is retried: only a write
// that truly fails stops it, with the system's reason ("broken pipe"), or
// "poll: <reason>" when the wait itself failed.
Result<void> WriteFully(int fd, std::string_view text);

// WriteFully for lines that have nowhere left to report a failure.
void WriteAll(int fd, std::string_view text);

}  // namespace wavetally::base
