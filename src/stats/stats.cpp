#include "stats/stats.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wavetally::stats {
namespace {

constexpr double kNsPerMs = 1'000'000.0;

}  // namespace

double MedianMs(std::span<const std::uint64_t> rtts_ns) {
  if (rtts_ns.empty()) return 0.0;
  // A private copy: the caller still needs the measured order for the jitter.
  std::vector<std::uint64_t> sorted(rtts_ns.begin(), rtts_ns.end());
  std::sort(sorted.begin(), sorted.end());
  const std::size_t m = sorted.size() / 2;
  if (sorted.size() % 2 == 1) return static_cast<double>(sorted[m]) / kNsPerMs;
  // Added as floats: the integer sum of two large values could wrap.
  const double sum = static_cast<double>(sorted[m - 1]) + static_cast<double>(sorted[m]);
  return sum / 2.0 / kNsPerMs;
}

double JitterMs(std::span<const std::uint64_t> rtts_ns) {
  if (rtts_ns.size() < 2) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 1; i < rtts_ns.size(); ++i) {
    // As floats: an unsigned difference would wrap whenever the time drops.
    sum += std::fabs(static_cast<double>(rtts_ns[i]) - static_cast<double>(rtts_ns[i - 1]));
  }
  return sum / static_cast<double>(rtts_ns.size() - 1) / kNsPerMs;
}

double Mbps(std::int64_t bytes, double seconds) {
  if (!(seconds > 0.0)) return 0.0;
  return static_cast<double>(bytes) * 8.0 / seconds / 1'000'000.0;
}

Stretch TrimWarmup(std::span<const Sample> samples, double warmup_seconds) {
  if (samples.empty()) return {0, 0.0};
  const Sample& end = samples.back();
  for (const Sample& base : samples) {
    if (base.Seconds >= warmup_seconds) {
      return {end.Bytes - base.Bytes, end.Seconds - base.Seconds};
    }
  }
  return {end.Bytes, end.Seconds};
}

}  // namespace wavetally::stats
