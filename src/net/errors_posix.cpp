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

// POSIX gives each error number one meaning, whichever call reports it.
base::ErrorKind KindOfCallError(SocketCall /*call*/, int err) {
  return KindOfErrno(err);
}

base::Error ErrnoError(int err) {
  return base::Error(KindOfErrno(err), ErrnoText(err));
}

base::Error CallError(SocketCall call, int err) {
  return base::Error(KindOfCallError(call, err), ErrnoText(err));
}

base::Error OutOfMemoryError() {
  return ErrnoError(ENOMEM);
}

}  // namespace wavetally::net
