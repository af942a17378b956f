// The system's own words for the failures tests provoke, so a test expects
// the exact text on every platform ("connection refused" on Linux).
#pragma once

#include <gmock/gmock.h>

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

// Whether the system's text for `cause` is the one the test provokes. Wine
// answers a bind to a port held exclusively with "access denied" where
// Windows says the address is in use.
bool CauseTextIsExact(Cause cause);

// `prefix`, the system's words for `cause`, `suffix`: exactly where they are
// exact, else any words (see CauseTextIsExact).
inline ::testing::Matcher<std::string> TextWithCause(const std::string& prefix, Cause cause,
                                                     const std::string& suffix) {
  if (CauseTextIsExact(cause)) return ::testing::Eq(prefix + CauseText(cause) + suffix);
  return ::testing::AllOf(::testing::StartsWith(prefix), ::testing::EndsWith(suffix),
                          ::testing::SizeIs(::testing::Gt(prefix.size() + suffix.size())));
}

// The emulator the tests run under ("Wine"), or empty on the real system. A
// test that needs what an emulator cannot show skips there, saying so.
std::string Emulator();

}  // namespace wavetally::testing
