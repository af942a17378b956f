#include "stats/stats.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace wavetally::stats {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

std::vector<std::uint64_t> Ms(std::initializer_list<std::uint64_t> ms) {
  std::vector<std::uint64_t> ns;
  for (std::uint64_t m : ms)
    ns.push_back(m * kMs);
  return ns;
}

TEST(MedianMs, OddEvenEmptyAndUnsorted) {
  EXPECT_EQ(MedianMs({}), 0.0);
  EXPECT_EQ(MedianMs(Ms({3})), 3.0);
  EXPECT_EQ(MedianMs(Ms({1, 2})), 1.5);
  EXPECT_EQ(MedianMs(Ms({2, 9, 1})), 2.0);
  EXPECT_EQ(MedianMs(Ms({10, 3, 1, 2})), 2.5);
}

TEST(MedianMs, LeavesTheCallersOrderAlone) {
  const std::vector<std::uint64_t> rtts = Ms({10, 12, 11});
  std::vector<std::uint64_t> copy = rtts;
  EXPECT_EQ(MedianMs(copy), 11.0);
  EXPECT_EQ(copy, rtts);
}

TEST(MedianMs, HugeValuesAreAddedAsFloatsWithoutWrapping) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::vector<std::uint64_t> rtts = {kMax, kMax};
  EXPECT_DOUBLE_EQ(MedianMs(rtts), static_cast<double>(kMax) / 1e6);
}

TEST(JitterMs, MeanAbsoluteStepInMeasuredOrder) {
  EXPECT_EQ(JitterMs({}), 0.0);
  EXPECT_EQ(JitterMs(Ms({5})), 0.0);
  EXPECT_EQ(JitterMs(Ms({10, 12, 11})), 1.5);
  EXPECT_EQ(JitterMs(Ms({10, 11, 12})), 1.0);
  EXPECT_EQ(JitterMs(Ms({7, 7, 7, 7})), 0.0);
  // A drop counts like a rise, not as a wrapped unsigned difference.
  EXPECT_EQ(JitterMs(Ms({12, 10})), 2.0);
}

TEST(Mbps, RateOrZeroForAnEmptySpan) {
  EXPECT_EQ(Mbps(1'000'000, 1.0), 8.0);
  EXPECT_EQ(Mbps(125'000, 0.5), 2.0);
  EXPECT_EQ(Mbps(1'000'000, 0.0), 0.0);
  EXPECT_EQ(Mbps(1'000'000, -1.0), 0.0);
  EXPECT_EQ(Mbps(1'000'000, std::numeric_limits<double>::quiet_NaN()), 0.0);
}

struct TrimCase {
  double mark;
  std::int64_t bytes;
  double seconds;
};

TEST(TrimWarmup, BaseIsTheFirstSampleAtOrAfterTheMark) {
  const std::vector<Sample> history = {{0.0, 0}, {0.5, 100}, {1.0, 300}, {2.0, 700}};
  const TrimCase cases[] = {
      {1.0, 400, 1.0},   // exactly on a sample: that sample is the base
      {0.7, 400, 1.0},   // between samples: the next one
      {0.0, 700, 2.0},   // at the start: the first sample
      {-3.0, 700, 2.0},  // before the start: the first sample
      {2.0, 0, 0.0},     // the base is the last sample: nothing after it
      {2.5, 700, 2.0},   // no sample reaches the mark: everything, untrimmed
  };
  for (const TrimCase& c : cases) {
    const Stretch got = TrimWarmup(history, c.mark);
    EXPECT_EQ(got.Bytes, c.bytes) << "mark " << c.mark;
    EXPECT_EQ(got.Seconds, c.seconds) << "mark " << c.mark;
  }
  // Nothing after the base: no rate rather than a division by zero.
  const Stretch at_end = TrimWarmup(history, 2.0);
  EXPECT_EQ(Mbps(at_end.Bytes, at_end.Seconds), 0.0);
}

TEST(TrimWarmup, EmptyHistoryGivesNothing) {
  const Stretch got = TrimWarmup({}, 1.0);
  EXPECT_EQ(got.Bytes, 0);
  EXPECT_EQ(got.Seconds, 0.0);
}

}  // namespace
}  // namespace wavetally::stats
