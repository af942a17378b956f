// Error values of the net layer, in the usual socket-error form:
// "read tcp 127.0.0.1:7878->127.0.0.1:50312: connection reset by peer".
#pragma once

#include <string>
#include <string_view>

#include "base/errno_text.hpp"
#include "base/error.hpp"

namespace wavetally::net {

using base::ErrnoText;

// The kind that matches a system error: time-outs, resets and broken pipes
// stay recognisable.
base::ErrorKind KindOfErrno(int err);

// The socket calls whose failures become errors. A system may give one error
// number a different meaning in each, so the kind is told by call and number.
enum class SocketCall : unsigned char {
  Receive,   // recv
  Send,      // send
  Connect,   // connect, and how a connect that was waited for ended
  Accept,    // accept
  Shutdown,  // shutdown
  Control,   // ioctl, getsockopt and the like
};
base::ErrorKind KindOfCallError(SocketCall call, int err);

// "i/o timeout", of kind Timeout.
base::Error TimeoutError();
// "use of closed network connection", of kind Closed.
base::Error ClosedError();

// "<op> tcp <local>-><remote>: <cause>", keeping the cause's kind reachable.
base::Error OpError(std::string_view op, std::string_view local, std::string_view remote,
                    base::Error cause);
// A system error as a leaf error: its text and matching kind.
base::Error ErrnoError(int err);
// The same for a socket call that failed: the kind as that call means it.
base::Error CallError(SocketCall call, int err);
// The system's own out-of-memory error, for an allocation that failed here.
base::Error OutOfMemoryError();

}  // namespace wavetally::net
