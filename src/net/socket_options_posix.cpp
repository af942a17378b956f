#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

void SetInt(NativeSocket fd, int level, int name, int value) {
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

// The keep-alive timing options are not POSIX; each is set where the system
// has it, under its own name.
void SetNoDelayAndKeepAlive(NativeSocket fd, int idle_seconds, int interval_seconds) {
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#if defined(TCP_KEEPIDLE)
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle_seconds);
#elif defined(TCP_KEEPALIVE)  // macOS's name for the idle time
  SetInt(fd, IPPROTO_TCP, TCP_KEEPALIVE, idle_seconds);
#else
  (void)idle_seconds;
#endif
#if defined(TCP_KEEPINTVL)
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval_seconds);
#else
  (void)interval_seconds;
#endif
}

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, KeepAliveIdleSeconds, KeepAliveIntervalSeconds);
}

// No user time-out here: POSIX has none.
void SetClientOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, ClientKeepAliveIdleSeconds, ClientKeepAliveIntervalSeconds);
#if defined(TCP_KEEPCNT)
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, ClientKeepAliveProbes);
#endif
}

// No portable cork: partial segments leave as they come.
void SetCork(NativeSocket /*fd*/, bool /*on*/) {}

}  // namespace wavetally::net
