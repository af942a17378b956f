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
  // How long the client waits for the receiver without progress (no reply,
  // no download byte, no acknowledged upload byte) before the test fails
  // with a time-out. Longer than the 30 s TCP user time-out, so that a dead
  // link is still told apart by that error. Not a flag; tests shorten it.
  std::chrono::nanoseconds SilenceLimit{std::chrono::seconds(40)};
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
