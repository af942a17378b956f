// The socket calls that every POSIX system spells the same way; the ones
// with a faster Linux form have interfaces of their own (discard, new_socket,
// send_queue, wait, waker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/fd.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

// How one attempt at a call on a non-blocking socket ended.
enum class IoStatus : unsigned char {
  Done,         // `count` holds what it moved
  Interrupted,  // a signal came first: try again at once
  WouldBlock,   // not ready: wait, then try again
  Failed,       // `err` holds the system's error number
};

struct IoResult {
  IoStatus status = IoStatus::Done;
  std::size_t count = 0;
  int err = 0;
};

// The status of a call that failed with `err`.
IoResult CallFailed(int err);

// One recv into buf; a count of 0 is the orderly end.
IoResult Receive(const Fd& s, std::span<char> buf);
// One send of as much of `data` as there is room for; never raises SIGPIPE.
IoResult Send(const Fd& s, std::string_view data);
// shutdown of the write direction or of both: 0 or the error number.
int ShutdownWrite(NativeSocket s);
int ShutdownBoth(const Fd& s);

// Starts a connect on a non-blocking socket: Done when connected at once,
// WouldBlock while it goes on (wait until writable, then ConnectError).
IoResult StartConnect(const Fd& s, const SocketAddress& to);
// How a connect that was waited for ended: 0 or the error number.
int ConnectError(const Fd& s);

struct Listening {
  Fd fd;                  // invalid on failure
  int err = 0;            // the failure's error number
  const char* step = "";  // the call that failed: "socket", "bind" or "listen"
};
// A non-blocking socket listening on every interface at `port` (0: any free
// one): dual-stack [::] where the host has IPv6, 0.0.0.0 where it has not.
Listening ListenOnAll(std::uint16_t port);
// Stops listening, which also ends a blocked accept: 0 or the error number.
int StopListening(const Fd& s);
// True when an accept failed for want of descriptors, buffers or memory.
bool ShortOfResources(int err);

// Sets O_NONBLOCK and FD_CLOEXEC on a descriptor made without them: 0 or the
// error number.
int SetNonBlockingCloseOnExec(NativeSocket s);

}  // namespace wavetally::net
