#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

void SetInt(NativeSocket fd, int level, int name, int value) {
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

void SetNoDelayAndKeepAlive(NativeSocket fd, int idle_seconds, int interval_seconds) {
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle_seconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval_seconds);
}

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, KeepAliveIdleSeconds, KeepAliveIntervalSeconds);
}

void SetClientOptions(NativeSocket fd) {
  SetNoDelayAndKeepAlive(fd, ClientKeepAliveIdleSeconds, ClientKeepAliveIntervalSeconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, ClientKeepAliveProbes);
  SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(ClientUserTimeoutMs));
}

void SetCork(NativeSocket fd, bool on) {
  SetInt(fd, IPPROTO_TCP, TCP_CORK, on ? 1 : 0);
}

}  // namespace wavetally::net
