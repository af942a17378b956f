#include "net/socket_options.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace wavetally::net {

namespace {

void SetInt(int fd, int level, int name, int value) {
  (void)::setsockopt(fd, level, name, &value, sizeof value);
}

void SetNoDelayAndKeepAlive(int fd, int idle_seconds, int interval_seconds) {
  SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, idle_seconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, interval_seconds);
}

}  // namespace

void SetStreamOptions(int fd) {
  SetNoDelayAndKeepAlive(fd, KeepAliveIdleSeconds, KeepAliveIntervalSeconds);
}

void SetClientOptions(int fd) {
  SetNoDelayAndKeepAlive(fd, ClientKeepAliveIdleSeconds, ClientKeepAliveIntervalSeconds);
  SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, ClientKeepAliveProbes);
  SetInt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(ClientUserTimeoutMs));
}

void SetCork(int fd, bool on) {
  SetInt(fd, IPPROTO_TCP, TCP_CORK, on ? 1 : 0);
}

}  // namespace wavetally::net
