#include "base/limits.hpp"

namespace wavetally::base {

// Sockets are kernel handles, which Windows does not cap per process the way
// RLIMIT_NOFILE caps descriptors (the C runtime's _setmaxstdio limit is for
// its FILE streams, which the program does not use): nothing to raise.
void RaiseOpenFileLimit() {}

}  // namespace wavetally::base
