// A socket as the POSIX calls name it: a descriptor, and the address
// structures they fill in.
#pragma once

#include <sys/socket.h>

namespace wavetally::net {

using NativeSocket = int;
inline constexpr NativeSocket InvalidSocket = -1;

// An address of any family, with the length the system gave or takes.
struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

}  // namespace wavetally::net
