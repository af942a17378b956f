// Endpoint texts and address parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

// "127.0.0.1:50312" or "[::1]:50312"; an IPv4-mapped IPv6 address prints as
// plain IPv4, a scoped one with its zone ("[fe80::1%eth0]:7878").
std::string EndpointText(const SocketAddress& addr);

// The local and remote endpoint texts of a connected socket.
std::string LocalEndpoint(NativeSocket fd);
std::string RemoteEndpoint(NativeSocket fd);

// The port a socket is bound to, 0 if it has none.
std::uint16_t LocalPort(NativeSocket fd);

struct HostPort {
  std::string host;  // without brackets
  std::string port;
};

// Splits "host:port" or "[v6-host]:port"; a host with a colon needs brackets.
base::Result<HostPort> SplitHostPort(std::string_view address);

}  // namespace wavetally::net
