#include <sys/random.h>

#include <cerrno>
#include <string>

#include "base/errno_text.hpp"
#include "base/random.hpp"

namespace wavetally::base {

Result<void> FillRandom(std::span<char> buf) {
  while (!buf.empty()) {
    const ssize_t n = ::getrandom(buf.data(), buf.size(), 0);
    if (n < 0) {
      const int err = errno;  // before building the text, which may change it
      if (err == EINTR) continue;
      return Fail(MakeError(std::string("getrandom: ") + ErrnoText(err)));
    }
    buf = buf.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace wavetally::base
