// The two modes of the program and the client's report.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.hpp"
#include "base/stop.hpp"
#include "cli/flags.hpp"
#include "client/config.hpp"

namespace wavetally::cli {

// The client's settings from the command line.
client::Config ConfigFrom(const Settings& settings);

// The results report, eight lines, the first one empty.
std::string FormatReport(const client::Config& cfg, const client::TestResult& result);

// "Test failed: <error>\n", the error's text made safe for a terminal: it
// may carry the receiver's own words.
std::string FormatFailure(const base::Error& err);

// Serves until `ctx` is cancelled, then logs "server stopped cleanly".
// Returns the exit status: 0, or 1 when the receiver cannot be opened.
int runServer(base::StopToken ctx, std::uint16_t port);

// Runs one test and prints the report, or "Test failed: ..." (status 1).
// A report or progress line that cannot be written ends the process with
// status 1 after "Failed to write output: <reason>" on standard error.
int runClient(base::StopToken ctx, const client::Config& cfg);

}  // namespace wavetally::cli
