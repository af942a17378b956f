// Opening a TCP connection, bounded by a time-out and by cancellation.
#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "base/stop.hpp"
#include "net/conn.hpp"

namespace wavetally::net {

// Connects to "host:port" (an IPv6 host in brackets: "[::1]:7878"). The name
// is resolved by the system resolver, so /etc/hosts, mDNS and the like work;
// each resolved address is tried in order and the first failure is reported
// if none answers. `timeout` bounds resolution and connect together: zero
// means no limit of our own, a negative value fails at once as timed out. A
// stop request abandons the dial at once. The connection has no-delay and
// keep-alive set. Errors: "dial tcp 127.0.0.1:1: connect: connection
// refused", "dial tcp <address>: i/o timeout" (kind Timeout), "dial tcp
// <address>: operation was canceled" (kind Canceled), "dial tcp: lookup
// <host>: no such host".
base::Result<std::unique_ptr<Conn>> Dial(std::string_view address, std::chrono::nanoseconds timeout,
                                         base::StopToken stop = {});

}  // namespace wavetally::net
