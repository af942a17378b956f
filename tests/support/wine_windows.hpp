// Whether this Windows test program runs under Wine, whose socket layer has
// faults of its own (see emulator.hpp for the rule on skipping them).
#pragma once

#include <windows.h>

namespace wavetally::testing {

// Wine's ntdll exports its version; Windows' does not.
inline bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace wavetally::testing
