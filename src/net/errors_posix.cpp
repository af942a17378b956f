#include <cerrno>

#include "net/errors.hpp"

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

base::Error ErrnoError(int err) {
  return base::Error(KindOfErrno(err), ErrnoText(err));
}

base::Error OutOfMemoryError() {
  return ErrnoError(ENOMEM);
}

}  // namespace wavetally::net
