// The arithmetic of raising the soft limit on open descriptors, apart from
// the system calls so that it is tested on every platform.
#pragma once

#include <cstdint>
#include <optional>

namespace wavetally::base {

// The soft limit to ask for: the hard limit, but no more than `ceiling`,
// the most the system accepts; nothing when that would not raise `soft`
// (a limit is never lowered).
std::optional<std::uint64_t> RaisedSoftLimit(std::uint64_t soft, std::uint64_t hard,
                                             std::uint64_t ceiling);

}  // namespace wavetally::base
