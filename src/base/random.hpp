// The kernel's secure random source.
#pragma once

#include <span>

#include "base/result.hpp"

namespace wavetally::base {

// Fills `buf` with secure random bytes. Error: "getrandom: <reason>".
Result<void> FillRandom(std::span<char> buf);

}  // namespace wavetally::base
