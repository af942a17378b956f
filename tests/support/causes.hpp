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

// True under Wine, which words a few failures otherwise than Windows does:
// a bind to a port that a socket holds for exclusive use is "access denied"
// there, "in use" on Windows (and on Linux).
bool UnderWine();

}  // namespace wavetally::testing
