// The three phases of a test and the stream functions of the throughput
// phases. RunTest runs the phases in order; tests call them one by one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "base/stop.hpp"
#include "client/byte_counter.hpp"
#include "client/config.hpp"

namespace wavetally::client {

struct PingOutcome {
  std::string ServerAgent;
  double MedianMs = 0;
  double JitterMs = 0;
};

// Handshake and the ping series on a control connection.
base::Result<PingOutcome> controlAndPing(base::StopToken ctx, const Config& cfg);

// ParallelStreams streams at once for TestDuration; the rate in Mbps from the
// warm-up mark to the end of the duration (or to the end of the last stream,
// if sooner), both counted from the first stream's go-ahead.
base::Result<double> runDownload(base::StopToken ctx, const Config& cfg);
base::Result<double> runUpload(base::StopToken ctx, const Config& cfg);

// One stream of a phase, adding what it moves to `counter`.
base::Result<void> downloadStream(base::StopToken ctx, ByteCounter& counter, Config cfg);
base::Result<void> uploadStream(base::StopToken ctx, ByteCounter& counter, Config cfg);

}  // namespace wavetally::client
