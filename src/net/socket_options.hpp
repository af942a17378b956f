// The options every connection of ours carries, on both sides, and the one
// that bulk streams switch on for their data.
#pragma once

namespace wavetally::net {

inline constexpr int KeepAliveIdleSeconds = 15;
inline constexpr int KeepAliveIntervalSeconds = 15;

// No-delay (each write leaves at once, so a ping never waits for a delayed
// acknowledgement) and keep-alive with 15 s idle and 15 s between probes.
// Best effort: a socket that refuses an option still works.
void SetStreamOptions(int fd);

// TCP_CORK on or off, best effort; see Conn::HoldPartialSegments.
void SetCork(int fd, bool on);

}  // namespace wavetally::net
