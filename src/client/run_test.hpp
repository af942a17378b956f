// One complete speed test: ping, then download, then upload.
#pragma once

#include <stop_token>

#include "base/result.hpp"
#include "client/config.hpp"

namespace wavetally::client {

// Runs the phases one after another on fresh connections. The first error of
// any phase ends the test and is returned unchanged.
base::Result<TestResult> RunTest(std::stop_token ctx, const Config& cfg);

}  // namespace wavetally::client
