// A socket as Winsock names it: a SOCKET handle, and the address structures
// the calls fill in.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

namespace wavetally::net {

using NativeSocket = SOCKET;
inline constexpr NativeSocket InvalidSocket = INVALID_SOCKET;

// An address of any family, with the length the system gave or takes.
struct SocketAddress {
  sockaddr_storage addr{};
  socklen_t len = 0;
};

}  // namespace wavetally::net
