// Whether a test runs under an emulator. qemu-user and Wine have faults of
// their own that a real machine does not; a test skips such a fault by name,
// with its reason, and only where the emulator is known to be in the way.
#pragma once

#include <cstdlib>
#include <string_view>

namespace wavetally::testing {

// This test program runs under qemu-user: its wrapper (cmake/qemu-run.sh.in)
// sets WAVETALLY_TEST_EMULATOR.
inline bool UnderQemuUser() {
  const char* e = std::getenv("WAVETALLY_TEST_EMULATOR");
  return e != nullptr && std::string_view(e) == "qemu-user";
}

// The program the process tests start (support/process.hpp) runs under
// qemu-user: whoever names it in WAVETALLY_TEST_EXE says so in
// WAVETALLY_TEST_EXE_EMULATOR. Named by nobody, it is this build's own
// executable, of the same processor as the test: under qemu-user, the
// tests start it through qemu-user too.
inline bool TargetUnderQemuUser() {
  const char* other = std::getenv("WAVETALLY_TEST_EXE");
  if (other == nullptr || *other == '\0') return UnderQemuUser();
  const char* e = std::getenv("WAVETALLY_TEST_EXE_EMULATOR");
  return e != nullptr && std::string_view(e) == "qemu-user";
}

}  // namespace wavetally::testing
