#include "net/address.hpp"

#include <fmt/format.h>

namespace wavetally::net {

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
