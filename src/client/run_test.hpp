// One complete speed test: ping, then download, then upload.
#pragma once

#include "base/result.hpp"
#include "base/stop.hpp"
#include "client/config.hpp"

namespace wavetally::client {

// Runs the phases one after another on fresh connections. The first error of
// any phase ends the test and is returned unchanged.
base::Result<TestResult> RunTest(base::StopToken ctx, const Config& cfg);

}  // namespace wavetally::client
