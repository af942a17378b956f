// The system's own words for the failures tests provoke, so a test expects
// the exact text on every platform ("connection refused" on Linux).
#pragma once

#include <string>

namespace wavetally::testing {

enum class Cause {
  ConnectionRefused,
  ConnectionReset,
  BrokenPipe,  // a send after the connection's end
  AddressInUse,
  TooManyOpenFiles,
};

std::string CauseText(Cause cause);

}  // namespace wavetally::testing
