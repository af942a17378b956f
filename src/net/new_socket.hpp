// Sockets that are non-blocking and close-on-exec from the start: one made
// for a connect or a listen, and one that accept hands over.
#pragma once

#include "net/fd.hpp"
#include "net/native_socket.hpp"
#include "net/socket_calls.hpp"

namespace wavetally::net {

struct NewSocket {
  Fd fd;        // invalid on failure
  int err = 0;  // the failure's error number
};

// A TCP socket for addresses of `family` (the ss_family of a SocketAddress).
NewSocket OpenStreamSocket(int family);

struct Accepted {
  // Done: `fd` and `peer` hold the connection. Interrupted also when the peer
  // gave up before it was taken: try again at once.
  IoStatus status = IoStatus::Done;
  Fd fd;
  // The peer's address as accept returns it: a peer that resets at once has
  // none left to ask the socket for afterwards.
  SocketAddress peer;
  int err = 0;
};

// The next connection waiting on a listening socket, if any.
Accepted AcceptStream(const Fd& listener);

}  // namespace wavetally::net
