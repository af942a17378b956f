// What a connection has written that its peer has not acknowledged yet.
#pragma once

#include "net/native_socket.hpp"
#include "net/socket_calls.hpp"

namespace wavetally::net {

// Done with the count of bytes written on `s` and not yet acknowledged, sent
// or still queued; Failed with the error number where the system cannot tell.
IoResult CountUnacknowledged(NativeSocket s);

}  // namespace wavetally::net
