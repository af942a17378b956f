// The shared tally of one throughput phase: every stream adds what it moved,
// and the counter keeps the running total with a time-stamped history, from
// which the phase's rate (warm-up and whatever came after the phase's end
// left out, stalls counted in) and the live rate are taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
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

  // The history is capped at this many samples, so memory stays bounded
  // however long and fast a phase runs. Past it, every other sample is
  // dropped (the first and the newest always kept) and from then on only
  // every other addition is kept (the newest always is): the history still
  // spans the whole phase, evenly, only more coarsely, so the rate after
  // the warm-up mark is that of the whole stretch after it, to within the
  // spacing of the kept samples. Below the cap every addition is kept.
  static constexpr std::size_t kMaxSamples = 100'000;

  explicit ByteCounter(NowFn now);
  ByteCounter(const ByteCounter&) = delete;
  ByteCounter& operator=(const ByteCounter&) = delete;

  // The phase's data starts moving: its clock restarts now, so that the
  // warm-up and the end are counted from here and not from before the
  // streams dialled (a round trip or two, a second more when a connection
  // request is lost). Only the first call counts, and only if nothing was
  // added yet; a counter never started counts from its creation.
  void Start();

  // Adds `bytes` to the total and records the new total with the time since
  // the start. Safe from many threads at once; never allocates.
  void Add(std::int64_t bytes);

  // Bytes and seconds from the first sample at or after the warm-up mark to
  // the last one at or before the end mark (seconds since the start), or
  // from the start when no sample before the end reaches the mark. What
  // arrives after the end is left out with its time: the streams end
  // unevenly, and their queued data trickles in over a tail that is no
  // measure of the link.
  stats::Stretch Summary(double warmup_seconds,
                         double end_seconds = std::numeric_limits<double>::infinity()) const;

  // The phase's figure: the bytes counted from the warm-up mark (0 at the
  // earliest) to the end mark, or to `streams_ended_seconds` when the last
  // stream ended before it, over that whole span. A span without samples
  // (a stall) counts in full: its end is a moment, not the last sample, so
  // a link that carried nothing for a while reads as slower. The count at
  // each end is that of the last sample at or before it. Where the span is
  // empty (a warm-up at or past the end, every stream ended before the
  // warm-up mark, no stream at all) this is Summary(warmup, end).
  stats::Stretch PhaseStretch(double warmup_seconds, double end_seconds,
                              double streams_ended_seconds) const;

  // Seconds since the start, now: when a stream ended, on the phase's clock.
  double Elapsed() const;

  // Rate over the last `window_seconds` before the newest sample, in Mbps.
  double CurrentMbps(double window_seconds) const;

 private:
  double SecondsSinceStart() const;
  // The total as it stood at `seconds`: the last sample at or before it.
  // Holds mu_.
  std::int64_t BytesAt(double seconds) const;
  // Halves a full history in place and doubles the stride. Holds mu_.
  void Thin();

  const NowFn now_;
  mutable std::mutex mu_;
  Clock::time_point start_;             // guarded by mu_
  bool started_ = false;                // guarded by mu_; set by Start or Add
  std::vector<stats::Sample> samples_;  // guarded by mu_; never empty
  std::int64_t total_ = 0;              // guarded by mu_
  // Kept samples stand every `stride_` additions (a power of two); the
  // newest is kept whatever its place, and replaced by the next addition
  // while `newest_off_stride_`. Guarded by mu_.
  std::uint64_t additions_ = 0;
  std::uint64_t stride_ = 1;
  bool newest_off_stride_ = false;
};

// A counter whose clock starts now. Shared: the stream threads, the phase and
// the progress printer (which may outlive the phase) all hold it.
std::shared_ptr<ByteCounter> NewByteCounter();
std::shared_ptr<ByteCounter> NewByteCounter(ByteCounter::NowFn now);

}  // namespace wavetally::client
