// Writing whole texts to the standard streams.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace wavetally::base {

enum class StdStream { Out, Err };

// Writes all of `text` to the stream with as few writes as it allows. A
// stream that would block (a non-blocking pipe that is full for a moment) is
// waited for, an interrupted write is retried: only a write that truly fails
// stops it, with the system's reason ("broken pipe"), or "poll: <reason>"
// when the wait itself failed.
Result<void> WriteFully(StdStream stream, std::string_view text);

// WriteFully for lines that have nowhere left to report a failure.
void WriteAll(StdStream stream, std::string_view text);

}  // namespace wavetally::base
