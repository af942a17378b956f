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

// "i/o timeout", of kind Timeout.
base::Error TimeoutError();
// "use of closed network connection", of kind Closed.
base::Error ClosedError();

// "<op> tcp <local>-><remote>: <cause>", keeping the cause's kind reachable.
base::Error OpError(std::string_view op, std::string_view local, std::string_view remote,
                    base::Error cause);
// A system error as a leaf error: its text and matching kind.
base::Error ErrnoError(int err);
// The system's own out-of-memory error, for an allocation that failed here.
base::Error OutOfMemoryError();

}  // namespace wavetally::net
