#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/keep_alive_posix.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

constexpr KeepAliveNames kKeepAlive{TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetStreamKeepAlive(fd, kKeepAlive);
}

void SetClientOptions(NativeSocket fd) {
  SetClientKeepAlive(fd, kKeepAlive);
  SetIntOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(ClientUserTimeoutMs));
}

void SetCork(NativeSocket fd, bool on) {
  SetIntOption(fd, IPPROTO_TCP, TCP_CORK, on ? 1 : 0);
}

}  // namespace wavetally::net
