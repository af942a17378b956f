// The two modes of the program and the client's report.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string>

#include "cli/flags.hpp"
#include "client/config.hpp"

namespace wavetally::cli {

// The client's settings from the command line.
client::Config ConfigFrom(const Settings& settings);

// The results report, eight lines, the first one empty.
std::string FormatReport(const client::Config& cfg, const client::TestResult& result);

// Serves until `ctx` is cancelled, then logs "server stopped cleanly".
// Returns the exit status: 0, or 1 when the receiver cannot be opened.
int runServer(std::stop_token ctx, std::uint16_t port);

// Runs one test and prints the report, or "Test failed: ..." (status 1).
int runClient(std::stop_token ctx, const client::Config& cfg);

}  // namespace wavetally::cli
