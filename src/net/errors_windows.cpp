#include "net/errors.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

// Error numbers here are Winsock's (WSAE...) or Win32's. Each kind that
// callers act on comes from the codes by which Windows reports what Linux
// reports with the matching errno; where a code's meaning depends on the
// call, KindOfCallError tells them apart and this gives the meaning of a
// call that is none of those.
base::ErrorKind KindOfErrno(int err) {
  switch (err) {
    case WSAETIMEDOUT:
    // Keep-alive probes found the peer gone: Linux says ETIMEDOUT.
    case WSAENETRESET:
      return base::ErrorKind::Timeout;
    case WSAECONNRESET:
    // The connection is over and reading on cannot bring anything back, as
    // after a reset.
    case WSAECONNABORTED:
      return base::ErrorKind::Reset;
    // A send after the sending direction was shut down: Linux says EPIPE.
    case WSAESHUTDOWN:
      return base::ErrorKind::BrokenPipe;
    default:
      return base::ErrorKind::Other;
  }
}

// recv, send and shutdown all give WSAECONNABORTED as "the virtual circuit
// was terminated due to a time-out or other failure" (their reference
// pages). A receive meets it when the retransmissions of TCP_MAXRT went
// unanswered, where Linux reports ETIMEDOUT: a time-out. A send meets it
// then too, and also after the peer closed: the peer's last message may
// still wait to be read, which a time-out would pass over, while reading
// after a real time-out only fails at once; so for a send it is a reset.
// WSAENETRESET and WSAETIMEDOUT mean a time-out for every call that gives
// them (keep-alive found the peer gone; the peer failed to respond, or a
// connect timed out); WSAENETDOWN, WSAEHOSTUNREACH and WSAENETUNREACH say the
// network failed, which Linux reports as errors of no kind of ours too.
// An accept that gives WSAECONNRESET found the connection reset before it
// was taken (the accept page), which Linux reports as ECONNABORTED.
base::ErrorKind KindOfCallError(SocketCall call, int err) {
  if (err == WSAECONNABORTED && call == SocketCall::Receive) return base::ErrorKind::Timeout;
  if (err == WSAECONNRESET && call == SocketCall::Accept) return base::ErrorKind::Other;
  return KindOfErrno(err);
}

base::Error ErrnoError(int err) {
  return base::Error(KindOfErrno(err), ErrnoText(err));
}

base::Error CallError(SocketCall call, int err) {
  return base::Error(KindOfCallError(call, err), ErrnoText(err));
}

base::Error OutOfMemoryError() {
  return ErrnoError(ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace wavetally::net
