#include <sys/random.h>  // getentropy on macOS
#include <unistd.h>      // getentropy on glibc and the BSDs

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/errno_text.hpp"
#include "base/random.hpp"

namespace wavetally::base {

namespace {

// getentropy serves at most this much per call.
constexpr std::size_t kMaxPerCall = 256;

}  // namespace

Result<void> FillRandom(std::span<char> buf) {
  while (!buf.empty()) {
    const std::size_t n = std::min(buf.size(), kMaxPerCall);
    if (::getentropy(buf.data(), n) != 0) {
      const int err = errno;  // before building the text, which may change it
      if (err == EINTR) continue;
      return Fail(MakeError(std::string("getentropy: ") + ErrnoText(err)));
    }
    buf = buf.subspan(n);
  }
  return {};
}

}  // namespace wavetally::base
