#include "base/process.hpp"

namespace wavetally::base {

// POSIX streams carry bytes as they are and terminals take UTF-8 by their
// locale; waits are already exact.
void SetUpProcess() {}

}  // namespace wavetally::base
