#include "net/errors.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

// Error numbers here are Winsock's (WSAE...) or Win32's. Each kind that
// callers act on comes from the codes by which Windows reports what Linux
// reports with the matching errno.
base::ErrorKind KindOfErrno(int err) {
  switch (err) {
    case WSAETIMEDOUT:
    // Keep-alive probes found the peer gone: Linux says ETIMEDOUT.
    case WSAENETRESET:
      return base::ErrorKind::Timeout;
    case WSAECONNRESET:
    // Windows ends a connection that the peer reset under a pending send, or
    // whose retransmissions went unanswered, with this; reading on cannot
    // bring anything back, as after a reset.
    case WSAECONNABORTED:
      return base::ErrorKind::Reset;
    // A send after the sending direction was shut down: Linux says EPIPE.
    case WSAESHUTDOWN:
      return base::ErrorKind::BrokenPipe;
    default:
      return base::ErrorKind::Other;
  }
}

base::Error ErrnoError(int err) {
  return base::Error(KindOfErrno(err), ErrnoText(err));
}

base::Error OutOfMemoryError() {
  return ErrnoError(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace wavetally::net
