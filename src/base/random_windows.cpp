#include <windows.h>
// After windows.h, which they need.
#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <string>

#include "base/errno_text.hpp"
#include "base/random.hpp"

namespace wavetally::base {

namespace {

// BCryptGenRandom takes a ULONG count.
constexpr std::size_t kMaxPerCall = std::size_t{1} << 30;

}  // namespace

Result<void> FillRandom(std::span<char> buf) {
  while (!buf.empty()) {
    const std::size_t n = std::min(buf.size(), kMaxPerCall);
    const NTSTATUS status =
        ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(buf.data()), static_cast<ULONG>(n),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      const auto err = static_cast<int>(::RtlNtStatusToDosError(status));
      return Fail(MakeError(std::string("BCryptGenRandom: ") + ErrnoText(err)));
    }
    buf = buf.subspan(n);
  }
  return {};
}

}  // namespace wavetally::base
