// What a connection has written that its peer has not acknowledged yet.
#pragma once

#include <cstdint>

#include "net/native_socket.hpp"
#include "net/socket_calls.hpp"

namespace wavetally::net {

// Done with the count of bytes written on `s` and not yet acknowledged, sent
// or still queued, plus one for the FIN of a half-close until it is
// acknowledged; Failed with the error number where the system cannot tell.
// `written` is every byte written on `s` so far, for a system that keeps no
// count of what waits in the send buffer.
IoResult CountUnacknowledged(NativeSocket s, std::uint64_t written);

}  // namespace wavetally::net
