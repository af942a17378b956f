#include "net/errors.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace wavetally::net {

std::string ErrnoText(int err) {
  char buf[256];
  // The GNU strerror_r may return a static string instead of filling buf.
  std::string text = ::strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

base::ErrorKind KindOfErrno(int err) {
  return err == ETIMEDOUT ? base::ErrorKind::Timeout : base::ErrorKind::Other;
}

base::Error TimeoutError() {
  return base::Error(base::ErrorKind::Timeout, "i/o timeout");
}

base::Error ClosedError() {
  return base::Error(base::ErrorKind::Closed, "use of closed network connection");
}

base::Error OpError(std::string_view op, std::string_view local, std::string_view remote,
                    base::Error cause) {
  return base::Wrap(fmt::format("{} tcp {}->{}", op, local, remote), std::move(cause));
}

base::Error ErrnoError(int err) {
  return base::Error(KindOfErrno(err), ErrnoText(err));
}

}  // namespace wavetally::net
