#include <netinet/in.h>
#include <netinet/tcp.h>

#include "net/keep_alive_posix.hpp"
#include "net/socket_options.hpp"

namespace wavetally::net {

namespace {

// The keep-alive timing options are not POSIX; each is set where the system
// has it, under its own name.
#if defined(TCP_KEEPIDLE)
constexpr int kIdle = TCP_KEEPIDLE;
#elif defined(TCP_KEEPALIVE)  // macOS's name for the idle time
constexpr int kIdle = TCP_KEEPALIVE;
#else
constexpr int kIdle = kNoOption;
#endif
#if defined(TCP_KEEPINTVL)
constexpr int kInterval = TCP_KEEPINTVL;
#else
constexpr int kInterval = kNoOption;
#endif
#if defined(TCP_KEEPCNT)
constexpr int kCount = TCP_KEEPCNT;
#else
constexpr int kCount = kNoOption;
#endif
constexpr KeepAliveNames kKeepAlive{kIdle, kInterval, kCount};

}  // namespace

void SetStreamOptions(NativeSocket fd) {
  SetStreamKeepAlive(fd, kKeepAlive);
}

// No user time-out here: POSIX has none.
void SetClientOptions(NativeSocket fd) {
  SetClientKeepAlive(fd, kKeepAlive);
}

// No portable cork: partial segments leave as they come.
void SetCork(NativeSocket /*fd*/, bool /*on*/) {}

}  // namespace wavetally::net
