// Opening client connections. A connection watches the run's cancellation
// itself (net::Conn::AbortOnStop).
#pragma once

#include <memory>

#include "base/result.hpp"
#include "base/stop.hpp"
#include "client/config.hpp"
#include "net/conn.hpp"

namespace wavetally::client {

// Connects to Host:Port ("[Host]:Port" when the host has a colon), bounded by
// ConnectTimeout and abandoned on cancellation.
// Error: "could not connect to <address>: <reason>".
base::Result<std::unique_ptr<net::Conn>> dial(base::StopToken ctx, const Config& cfg);

// The receiver has SilenceLimit from now to send something: a read that
// waits longer fails with a time-out.
void expectWithinSilenceLimit(net::Conn& conn, const Config& cfg);

}  // namespace wavetally::client
