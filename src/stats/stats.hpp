// The numbers a test reports, computed from raw measurements: median and
// jitter of round-trip times, a rate in megabits per second, and the cut that
// leaves a throughput phase's warm-up out. Pure functions: no state, no clock,
// no failure; every input, empty ones included, has a defined result.
#pragma once

#include <cstdint>
#include <span>

namespace wavetally::stats {

// One point of a byte counter's history.
struct Sample {
  double Seconds;      // since the counter's start
  std::int64_t Bytes;  // cumulative bytes up to that moment
};

// A byte count over a span of time, as the warm-up cut gives it.
struct Stretch {
  std::int64_t Bytes;
  double Seconds;
};

// Median of round-trip times given in nanoseconds, in milliseconds; 0 when
// there are none. The caller's sequence keeps its order.
double MedianMs(std::span<const std::uint64_t> rtts_ns);

// Mean absolute difference between consecutive round-trip times (in their
// measured order), in milliseconds; 0 for fewer than two values.
double JitterMs(std::span<const std::uint64_t> rtts_ns);

// bytes * 8 / seconds / 10^6; 0 unless the span is greater than 0.
double Mbps(std::int64_t bytes, double seconds);

// Bytes and seconds from the first sample at or after the warm-up mark to the
// last sample; the whole history when no sample reaches the mark.
Stretch TrimWarmup(std::span<const Sample> samples, double warmup_seconds);

}  // namespace wavetally::stats
