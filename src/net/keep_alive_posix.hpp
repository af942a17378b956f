// The options that the POSIX systems' socket_options files set alike, under
// the names each system gives them: no-delay and keep-alive. Each file adds
// what only its system has (a user time-out, a cork).
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/native_socket.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

// In place of a name that the system does not have.
inline constexpr int kNoOption = -1;

// One system's names for the TCP-level keep-alive options.
struct KeepAliveNames {
  int idle;      // seconds of silence before the first probe
  int interval;  // seconds between probes
  int count;     // unanswered probes that end the connection
};

// Sets an int option, best effort: a socket that refuses one still works.
inline void SetIntOption(NativeSocket fd, int level, int name, int value) {
  if (name == kNoOption) return;
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

inline void SetNoDelayAndKeepAlive(NativeSocket fd, const KeepAliveNames& names, int idle_seconds,
                                   int interval_seconds) {
  SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetIntOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetIntOption(fd, IPPROTO_TCP, names.idle, idle_seconds);
  SetIntOption(fd, IPPROTO_TCP, names.interval, interval_seconds);
}

// SetStreamOptions, under these names.
inline void SetStreamKeepAlive(NativeSocket fd, const KeepAliveNames& names) {
  SetNoDelayAndKeepAlive(fd, names, KeepAliveIdleSeconds, KeepAliveIntervalSeconds);
}

// SetClientOptions but for the user time-out, under these names.
inline void SetClientKeepAlive(NativeSocket fd, const KeepAliveNames& names) {
  SetNoDelayAndKeepAlive(fd, names, ClientKeepAliveIdleSeconds, ClientKeepAliveIntervalSeconds);
  SetIntOption(fd, IPPROTO_TCP, names.count, ClientKeepAliveProbes);
}

}  // namespace wavetally::net
