// The shared tally of one throughput phase: every stream adds what it moved,
// and the counter keeps the running total with a time-stamped history, from
// which the phase's rate (warm-up left out) and the live rate are taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "stats/stats.hpp"

namespace wavetally::client {

class ByteCounter {
 public:
  using Clock = std::chrono::steady_clock;
  // Where the counter reads the time; tests give a hand-driven clock.
  using NowFn = Clock::time_point (*)();

  // The history is capped at this many samples; past it, only the newest
  // kTrimTo are kept, so memory stays bounded however long a phase runs.
  static constexpr std::size_t kMaxSamples = 100'000;
  static constexpr std::size_t kTrimTo = 50'000;

  explicit ByteCounter(NowFn now);
  ByteCounter(const ByteCounter&) = delete;
  ByteCounter& operator=(const ByteCounter&) = delete;

  // Adds `bytes` to the total and records the new total with the time since
  // the start. Safe from many threads at once; never allocates.
  void Add(std::int64_t bytes);

  // Bytes and seconds after the warm-up mark (seconds since the start).
  stats::Stretch Summary(double warmup_seconds) const;

  // Rate over the last `window_seconds` before the newest sample, in Mbps.
  double CurrentMbps(double window_seconds) const;

 private:
  double SecondsSinceStart() const;

  const NowFn now_;
  const Clock::time_point start_;
  mutable std::mutex mu_;
  std::vector<stats::Sample> samples_;  // guarded by mu_; never empty
  std::int64_t total_ = 0;              // guarded by mu_
};

// A counter whose clock starts now. Shared: the stream threads, the phase and
// the progress printer (which may outlive the phase) all hold it.
std::shared_ptr<ByteCounter> NewByteCounter();
std::shared_ptr<ByteCounter> NewByteCounter(ByteCounter::NowFn now);

}  // namespace wavetally::client
