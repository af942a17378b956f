// The settings of one test and its outcome.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace wavetally::client {

struct Config {
  std::string Host;  // name or address; an IPv6 address without brackets
  std::uint16_t Port = 0;
  std::int64_t PingCount = 0;  // never negative
  std::int64_t PingIntervalMs = 0;
  std::chrono::nanoseconds TestDuration{0};
  std::chrono::nanoseconds WarmupDuration{0};
  std::int64_t ParallelStreams = 0;            // never negative
  std::chrono::nanoseconds ConnectTimeout{0};  // 0: no limit
  bool Verbose = false;
};

struct TestResult {
  double PingMs = 0;
  double PingJitterMs = 0;
  double DownloadMbps = 0;
  double UploadMbps = 0;
  double ElapsedSeconds = 0;
  std::string ServerAgent;
};

}  // namespace wavetally::client
