// The kernel's secure random source.
#pragma once

#include <span>

#include "base/result.hpp"

namespace wavetally::base {

// Fills `buf` with secure random bytes. Error: "<call>: <reason>", the call
// being the system's source ("getrandom" on Linux).
Result<void> FillRandom(std::span<char> buf);

}  // namespace wavetally::base
