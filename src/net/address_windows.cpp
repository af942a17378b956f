#include <fmt/format.h>

#include <cstring>

#include "net/address.hpp"

namespace wavetally::net {

namespace {

std::string V4Text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &a, buf, sizeof buf) == nullptr) return "?";
  return buf;
}

SocketAddress Named(NativeSocket fd, bool local) {
  SocketAddress a;
  a.len = sizeof a.addr;
  auto* addr = reinterpret_cast<sockaddr*>(&a.addr);
  const int rc = local ? ::getsockname(fd, addr, &a.len) : ::getpeername(fd, addr, &a.len);
  if (rc != 0) a.len = 0;
  return a;
}

}  // namespace

std::string EndpointText(const SocketAddress& addr) {
  const int family = addr.addr.ss_family;
  const socklen_t len = addr.len;
  if (family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, &addr.addr, sizeof in);
    return fmt::format("{}:{}", V4Text(in.sin_addr), ntohs(in.sin_port));
  }
  if (family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &addr.addr, sizeof in6);
    const unsigned port = ntohs(in6.sin6_port);
    if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr)) {
      in_addr v4{};
      std::memcpy(&v4, in6.sin6_addr.s6_addr + 12, sizeof v4);
      return fmt::format("{}:{}", V4Text(v4), port);
    }
    char buf[INET6_ADDRSTRLEN];
    if (::inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf) == nullptr) return "?";
    std::string host = buf;
    // Windows names a zone by its interface index ("fe80::1%12"), as ipconfig
    // and ping show it.
    if (in6.sin6_scope_id != 0) host += fmt::format("%{}", in6.sin6_scope_id);
    return fmt::format("[{}]:{}", host, port);
  }
  return "?";
}

std::string LocalEndpoint(NativeSocket fd) {
  const SocketAddress a = Named(fd, true);
  return a.len == 0 ? "?" : EndpointText(a);
}

std::string RemoteEndpoint(NativeSocket fd) {
  const SocketAddress a = Named(fd, false);
  return a.len == 0 ? "?" : EndpointText(a);
}

std::uint16_t LocalPort(NativeSocket fd) {
  if (fd == InvalidSocket) return 0;
  const SocketAddress a = Named(fd, true);
  if (a.addr.ss_family == AF_INET && a.len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, &a.addr, sizeof in);
    return ntohs(in.sin_port);
  }
  if (a.addr.ss_family == AF_INET6 && a.len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &a.addr, sizeof in6);
    return ntohs(in6.sin6_port);
  }
  return 0;
}

}  // namespace wavetally::net
