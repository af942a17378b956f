#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/keep_alive_posix.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

// macOS calls the idle time TCP_KEEPALIVE; all are in seconds or a count
// (netinet/tcp.h).
constexpr KeepAliveNames kKeepAlive{TCP_KEEPALIVE, TCP_KEEPINTVL, TCP_KEEPCNT};

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetStreamKeepAlive(fd, kKeepAlive);
}

// TCP_RXT_CONNDROPTIME is the user time-out of macOS: the "time after which
// tcp retransmissions will be stopped and the connection will be dropped"
// (netinet/tcp.h), in whole seconds.
void SetClientOptions(NativeSocket fd) {
  SetClientKeepAlive(fd, kKeepAlive);
  SetIntOption(fd, IPPROTO_TCP, TCP_RXT_CONNDROPTIME, static_cast<int>(ClientUserTimeoutMs / 1000));
}

// No cork here: partial segments leave as they come.
void SetCork(NativeSocket /*fd*/, bool /*on*/) {}

}  // namespace wavetally::net
