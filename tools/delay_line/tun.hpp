// TUN devices inside named network namespaces.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "net/fd.hpp"

namespace wavetally::delay_line {

// Opens TUN device `dev` (IP packets, no packet-information header) inside
// the network namespace that `ip netns add <ns>` made, creating it there, or
// attaching to a persistent TUN device of that name already there; the
// calling thread returns to its own namespace either way. A created device
// goes away when the descriptor closes. The descriptor is non-blocking.
// Call before other threads start: it switches this thread's namespace.
base::Result<net::Fd> OpenTunIn(std::string_view ns, std::string_view dev);

}  // namespace wavetally::delay_line
