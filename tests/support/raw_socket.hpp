// Bare sockets for tests that need what the net layer does not offer: a port
// held with no receiver behind it, a socket option set or read back, a close
// that resets. The system calls behind these live in raw_socket_<platform>.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "net/fd.hpp"
#include "net/native_socket.hpp"

namespace wavetally::testing {

struct LoopbackListener {
  net::Fd fd;  // invalid when the socket could not be bound (or put to listening)
  std::uint16_t port = 0;
};

// A socket on 127.0.0.1 at a port the system picked, bound but not listening:
// a connect to the port is refused.
LoopbackListener BindOnLoopback();

// The same, listening; `backlog` 0 lets a test fill the accept queue with a
// connection or two.
LoopbackListener ListenOnLoopback(int backlog);

// An int-valued socket option, by the level and name the system gives it.
struct SocketOption {
  int level;
  int name;
};
extern const SocketOption kNoDelay;        // TCP_NODELAY
extern const SocketOption kKeepAlive;      // SO_KEEPALIVE
extern const SocketOption kReceiveBuffer;  // SO_RCVBUF

// Sets an option (true on success) or reads it back.
bool SetIntOption(net::NativeSocket s, SocketOption option, int value);
std::optional<int> IntOption(net::NativeSocket s, SocketOption option);

// The keep-alive timings a socket has, where the system tells them.
struct KeepAlive {
  int idle_seconds = 0;
  int interval_seconds = 0;
  int probes = 0;
};
std::optional<KeepAlive> KeepAliveTimings(net::NativeSocket s);

// Makes the socket's close send a reset instead of an orderly end (linger 0).
void ResetOnClose(net::NativeSocket s);

// Whether the system's resolver, asked directly, gives an address for
// `host`: a test of name resolution skips where the system itself cannot.
bool SystemResolves(const char* host);

// Every handle value that may name a socket of this process, for a test that
// looks for the other end of a loopback connection it holds.
std::vector<net::NativeSocket> SocketCandidates();

// Whether a connect's error read back through SO_ERROR, as a non-blocking
// connect's is, comes as the host's error number instead of this
// processor's: qemu-user (7.2) hands the kernel's number over untranslated.
// Where the two numberings differ (MIPS's ECONNREFUSED is 146, the 111 of
// x86 and ARM), a refused connect then reads as error 111, which this
// processor calls "unknown error 111". Seen once, by a connect to a port held
// with no receiver behind it; a test asks only under qemu-user
// (support/emulator.hpp), and skips with kSoErrorUntranslated.
bool SoErrorUntranslated();
inline constexpr const char* kSoErrorUntranslated =
    "qemu-user hands getsockopt(SO_ERROR) the host's error number untranslated: a refused "
    "non-blocking connect reads as 111 (x86's ECONNREFUSED), not this processor's, so its "
    "text is \"unknown error 111\"";

}  // namespace wavetally::testing
