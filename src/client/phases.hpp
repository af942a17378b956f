// The three phases of a test and the stream functions of the throughput
// phases. RunTest runs the phases in order; tests call them one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>

#include "base/result.hpp"
#include "client/byte_counter.hpp"
#include "client/config.hpp"

namespace wavetally::client {

struct PingOutcome {
  std::string ServerAgent;
  double MedianMs = 0;
  double JitterMs = 0;
};

// Handshake and the ping series on a control connection.
base::Result<PingOutcome> controlAndPing(std::stop_token ctx, const Config& cfg);

// ParallelStreams streams at once for TestDuration; the rate in Mbps from the
// warm-up mark to the end of the duration, both counted from the first
// stream's go-ahead.
base::Result<double> runDownload(std::stop_token ctx, const Config& cfg);
base::Result<double> runUpload(std::stop_token ctx, const Config& cfg);

// One stream of a phase, adding what it moves to `counter`.
base::Result<void> downloadStream(std::stop_token ctx, ByteCounter& counter, Config cfg);
base::Result<void> uploadStream(std::stop_token ctx, ByteCounter& counter, Config cfg);

}  // namespace wavetally::client
