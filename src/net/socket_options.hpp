// The options every connection of ours carries, on both sides, and the one
// that bulk streams switch on for their data.
#pragma once

#include "net/native_socket.hpp"

namespace wavetally::net {

inline constexpr int KeepAliveIdleSeconds = 15;
inline constexpr int KeepAliveIntervalSeconds = 15;

// A client gives up on a receiver that stopped answering: keep-alive probes
// after 15 s of silence, 5 s apart, 3 of them, and a 30 s user time-out,
// which also decides when unanswered probes end the connection. A dead link
// thus fails within about 30 s whether the client reads or writes; a slow
// receiver that still acknowledges is never cut off. Where the system has no
// user time-out, the probes alone end a silent link while the client reads.
inline constexpr int ClientKeepAliveIdleSeconds = 15;
inline constexpr int ClientKeepAliveIntervalSeconds = 5;
inline constexpr int ClientKeepAliveProbes = 3;
inline constexpr unsigned ClientUserTimeoutMs = 30'000;

// No-delay (each write leaves at once, so a ping never waits for a delayed
// acknowledgement) and keep-alive with 15 s idle and 15 s between probes.
// Best effort: a socket that refuses an option still works.
void SetStreamOptions(NativeSocket fd);

// No-delay plus the client's dead-link limits above. Best effort, as above.
void SetClientOptions(NativeSocket fd);

// TCP_CORK on or off, best effort; see Conn::HoldPartialSegments. Nothing
// where the system has no such option.
void SetCork(NativeSocket fd, bool on);

}  // namespace wavetally::net
