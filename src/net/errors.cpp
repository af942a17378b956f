#include "net/errors.hpp"

#include <fmt/format.h>

namespace wavetally::net {

base::Error TimeoutError() {
  return base::Error(base::ErrorKind::Timeout, "i/o timeout");
}

base::Error ClosedError() {
  return base::Error(base::ErrorKind::Closed, "use of closed network connection");
}

base::Error OpError(std::string_view op, std::string_view local, std::string_view remote,
                    base::Error cause) {
  return base::Wrap(fmt::format("{} tcp {}->{}", op, local, remote), std::move(cause));
}

}  // namespace wavetally::net
