#include "net/address.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace wavetally::net {

namespace {

std::string V4Text(const in_addr& a) {
  char buf[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

}  // namespace

std::string EndpointText(const sockaddr* addr, socklen_t len) {
  if (addr->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in{};
    std::memcpy(&in, addr, sizeof in);
    return fmt::format("{}:{}", V4Text(in.sin_addr), ntohs(in.sin_port));
  }
  if (addr->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, addr, sizeof in6);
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

std::string LocalEndpoint(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return EndpointText(reinterpret_cast<const sockaddr*>(&ss), len);
}

std::string RemoteEndpoint(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
  return EndpointText(reinterpret_cast<const sockaddr*>(&ss), len);
}

std::uint16_t LocalPort(int fd) {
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

base::Result<HostPort> SplitHostPort(std::string_view address) {
  const auto fail = [&](std::string_view why) {
    return base::Fail(base::MakeError(fmt::format("address {}: {}", address, why)));
  };
  std::string_view host;
  std::string_view port;
  if (!address.empty() && address.front() == '[') {
    const std::size_t end = address.find(']');
    if (end == std::string_view::npos) return fail("missing ']' in address");
    if (end + 1 >= address.size() || address[end + 1] != ':')
      return fail("missing port in address");
    host = address.substr(1, end - 1);
    port = address.substr(end + 2);
    if (host.find_first_of("[]") != std::string_view::npos)
      return fail("unexpected '[' in address");
  } else {
    const std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return fail("missing port in address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return fail("too many colons in address");
    if (host.find_first_of("[]") != std::string_view::npos)
      return fail("unexpected '[' in address");
  }
  return HostPort{std::string(host), std::string(port)};
}

}  // namespace wavetally::net
