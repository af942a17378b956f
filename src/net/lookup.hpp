// The system resolver itself, which blocks for as long as it likes; Resolve
// runs it on a helper thread.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "net/resolve.hpp"

namespace wavetally::net {

// The TCP addresses of host:port in the resolver's order; the port is
// numeric. With `literal_only` the host must be an address literal and no
// resolver is asked. Failures read "lookup <host>: <why>", "no such host"
// for a name that has no address.
base::Result<std::vector<ResolvedAddr>> SystemLookup(const std::string& host,
                                                     const std::string& port, bool literal_only);

}  // namespace wavetally::net
