#include <cerrno>
#include <cstring>

#include "base/errno_text.hpp"

namespace wavetally::base {

namespace {

// strerror_r comes in two forms: the XSI one fills buf and returns 0, the
// GNU one returns the text, which may be a static string instead of buf.
[[maybe_unused]] const char* TextOf(int ret, const char* buf) {
  return ret == 0 ? buf : "unknown error";
}
[[maybe_unused]] const char* TextOf(const char* ret, const char*) {
  return ret;
}

}  // namespace

std::string ErrnoText(int err) {
  char buf[256] = {};
  std::string text = TextOf(::strerror_r(err, buf, sizeof buf), buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

int OutOfMemoryErrno() {
  return ENOMEM;
}

}  // namespace wavetally::base
