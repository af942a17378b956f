// Opening client connections, and the watcher that closes a connection when
// the run is cancelled.
#pragma once

#include <memory>
#include <stop_token>

#include "base/result.hpp"
#include "client/config.hpp"
#include "net/conn.hpp"

namespace wavetally::client {

// Connects to Host:Port ("[Host]:Port" when the host has a colon), bounded by
// ConnectTimeout and abandoned on cancellation.
// Error: "could not connect to <address>: <reason>".
base::Result<std::unique_ptr<net::Conn>> dial(std::stop_token ctx, const Config& cfg);

struct AbortOnStop {
  net::Conn* conn;
  void operator()() const noexcept { conn->Abort(); }
};

// While alive, a cancellation of `ctx` aborts the connection, which ends a
// blocked read or write at once. Destroying it stops the watch (waiting for
// an abort in progress), so declare it after the connection it watches.
using Watch = std::unique_ptr<std::stop_callback<AbortOnStop>>;
Watch watchCtx(std::stop_token ctx, net::Conn& conn);

}  // namespace wavetally::client
