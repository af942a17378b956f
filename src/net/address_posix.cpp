#include <arpa/inet.h>
#include <fmt/format.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

#include "net/address.hpp"

namespace wavetally::net {

namespace {

std::string V4Text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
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
    ::inet_ntop(AF_INET6, &in6.sin6_addr, buf, sizeof buf);
    std::string host = buf;
    if (in6.sin6_scope_id != 0) {
      char name[IF_NAMESIZE];
      host += '%';
      host += ::if_indextoname(in6.sin6_scope_id, name) != nullptr
                  ? std::string(name)
                  : std::to_string(in6.sin6_scope_id);
    }
    return fmt::format("[{}]:{}", host, port);
  }
  return "?";
}

std::string LocalEndpoint(NativeSocket fd) {
  SocketAddress a;
  a.len = sizeof a.addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a.addr), &a.len) != 0) return "?";
  return EndpointText(a);
}

std::string RemoteEndpoint(NativeSocket fd) {
  SocketAddress a;
  a.len = sizeof a.addr;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a.addr), &a.len) != 0) return "?";
  return EndpointText(a);
}

std::uint16_t LocalPort(NativeSocket fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
  if (ss.ss_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &ss, sizeof in);
    return ntohs(in.sin_port);
  }
  if (ss.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &ss, sizeof in6);
    return ntohs(in6.sin6_port);
  }
  return 0;
}

}  // namespace wavetally::net
