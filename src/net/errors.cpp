#include "net/errors.hpp"

#include <fmt/format.h>

#include <cerrno>

namespace wavetally::net {

base::ErrorKind KindOfErrno(int err) {
  switch (err) {
    case ETIMEDOUT:
      return base::ErrorKind::Timeout;
    case ECONNRESET:
      return base::ErrorKind::Reset;
    case EPIPE:
      return base::ErrorKind::BrokenPipe;
    default:
      return base::ErrorKind::Other;
  }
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
