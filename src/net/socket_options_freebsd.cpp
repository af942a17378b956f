#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/keep_alive_posix.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

// In seconds or a count (tcp(4)).
constexpr KeepAliveNames kKeepAlive{TCP_KEEPIDLE, TCP_KEEPINTVL, TCP_KEEPCNT};

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetStreamKeepAlive(fd, kKeepAlive);
}

// TCP_MAXUNACKTIME (FreeBSD 14) is the user time-out of FreeBSD: the
// "interval, in seconds, in which the connection must make progress", at
// least one byte acknowledged, or be reset (tcp(4)).
void SetClientOptions(NativeSocket fd) {
  SetClientKeepAlive(fd, kKeepAlive);
  SetIntOption(fd, IPPROTO_TCP, TCP_MAXUNACKTIME, static_cast<int>(ClientUserTimeoutMs / 1000));
}

// No cork here: partial segments leave as they come.
void SetCork(NativeSocket /*fd*/, bool /*on*/) {}

}  // namespace wavetally::net
