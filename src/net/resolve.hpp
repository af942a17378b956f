// Name resolution that can be given up on: the system resolver blocks for as
// long as it likes, so it runs on a helper thread that a time-out or a stop
// request simply leaves behind.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/stop.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

using ResolvedAddr = SocketAddress;

// The TCP addresses of host:port in the resolver's order. Numeric hosts are
// converted in place, without a thread. A passed deadline fails with kind
// Timeout, a stop request with kind Canceled (texts "i/o timeout",
// "operation was canceled"); resolver failures read "lookup <host>: <why>".
base::Result<std::vector<ResolvedAddr>> Resolve(const std::string& host, const std::string& port,
                                                std::chrono::steady_clock::time_point deadline,
                                                const base::StopToken& stop);

// "operation was canceled", of kind Canceled.
base::Error CanceledError();

}  // namespace wavetally::net
