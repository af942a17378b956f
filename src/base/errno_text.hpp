// System error texts that are safe to build from any thread.
#pragma once

#include <string>

namespace wavetally::base {

// strerror(err) with a lower-case first letter, the way errors read in
// wrapped messages ("connection refused"). Thread-safe, unlike strerror.
std::string ErrnoText(int err);

}  // namespace wavetally::base
