#include "client/byte_counter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/joining_thread.hpp"

namespace wavetally::client {
namespace {

using std::chrono::nanoseconds;

// A clock the test moves by hand, so every sample's time is known exactly.
std::atomic<std::int64_t> g_fake_ns{0};

ByteCounter::Clock::time_point FakeNow() {
  return ByteCounter::Clock::time_point(nanoseconds(g_fake_ns.load()));
}

class ByteCounterTest : public ::testing::Test {
 protected:
  // The counter starts at an arbitrary clock reading; its seconds count from there.
  void SetUp() override { g_fake_ns = 7'000'000'000; }
  void At(double seconds) { g_fake_ns = 7'000'000'000 + static_cast<std::int64_t>(seconds * 1e9); }
  static void ExpectStretch(const stats::Stretch& got, std::int64_t bytes, double seconds) {
    EXPECT_EQ(got.Bytes, bytes);
    EXPECT_DOUBLE_EQ(got.Seconds, seconds);
  }
};

TEST_F(ByteCounterTest, NewCounterReportsNothing) {
  auto counter = NewByteCounter(&FakeNow);
  At(3.0);
  for (double mark : {-1.0, 0.0, 1.0, 100.0})
    ExpectStretch(counter->Summary(mark), 0, 0.0);
  EXPECT_EQ(counter->CurrentMbps(1.0), 0.0);
}

TEST_F(ByteCounterTest, SummaryCutsAtTheWarmupMark) {
  auto counter = NewByteCounter(&FakeNow);
  At(0.5);
  counter->Add(1'000);
  At(1.5);
  counter->Add(2'000);
  ExpectStretch(counter->Summary(1.0), 0, 0.0);      // base is the newest sample
  ExpectStretch(counter->Summary(0.5), 2'000, 1.0);  // base is the sample at 0.5 s
  ExpectStretch(counter->Summary(2.0), 3'000, 1.5);  // nothing reaches 2 s: all of it
  ExpectStretch(counter->Summary(0.0), 3'000, 1.5);  // from the zero sample
}

// Samples after the end mark are left out, with their time.
TEST_F(ByteCounterTest, SummaryStopsAtTheEndMark) {
  auto counter = NewByteCounter(&FakeNow);
  // Totals of 100, 300, 700 and 1500 bytes at 1, 2, 3 and 3.5 s.
  for (const auto& [t, bytes] : {std::pair{1.0, 100}, {2.0, 200}, {3.0, 400}, {3.5, 800}}) {
    At(t);
    counter->Add(bytes);
  }
  struct Row {
    double warmup, end;
    std::int64_t bytes;
    double seconds;
  };
  const Row rows[] = {
      {1.0, 3.0, 600, 2.0},    // an end on a sample: that sample is the last
      {1.0, 3.2, 600, 2.0},    // between samples: the one before
      {1.0, 99.0, 1400, 2.5},  // after every sample: the newest
      {0.0, 3.0, 700, 3.0},    // from the zero sample
      {3.2, 3.0, 700, 3.0},    // a warm-up past the end: the whole phase counts
      {1.0, 0.5, 0, 0.0},      // an end before the first addition: nothing
      {0.0, -1.0, 0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "warm-up " << row.warmup << ", end " << row.end);
    ExpectStretch(counter->Summary(row.warmup, row.end), row.bytes, row.seconds);
  }
}

// The phase's figure runs over every second from the warm-up mark to the
// end mark (or the last stream's end, if sooner), samples or none. An
// 8-second phase with a 1-second warm-up, as the client runs it; data flows
// at 1,000 bytes every 0.25 s where a row says so.
TEST_F(ByteCounterTest, PhaseStretchCountsEverySecondOfThePhase) {
  struct Flow {
    double from, to;  // additions at from + 0.25, from + 0.5, ... up to `to`
  };
  struct Row {
    std::string name;
    std::vector<Flow> flows;
    double warmup, end, streams_ended;
    std::int64_t bytes;
    double seconds;
  };
  const std::vector<Row> rows = {
      {"steady to past the end", {{0, 8.5}}, 1, 8, 8.6, 28'000, 7},
      {"a stall in the middle, then the streams resume", {{0, 3}, {6, 8.5}}, 1, 8, 8.6, 16'000, 7},
      {"a stall from the middle to past the end", {{0, 3}, {8.5, 9}}, 1, 8, 9.1, 8'000, 7},
      {"a stall across the warm-up mark", {{0, 0.5}, {2.5, 8.5}}, 1, 8, 8.6, 22'000, 7},
      {"every stream ended at 60 % of the phase", {{0, 4.5}}, 1, 8, 4.8, 14'000, 3.8},
      {"a warm-up mark between samples", {{0, 8.5}}, 1.1, 8, 8.6, 28'000, 6.9},
      {"no bytes at all", {}, 1, 8, 8.2, 0, 7},
      {"a negative warm-up counts from the start", {{0, 8.5}}, -1, 8, 8.6, 32'000, 8},
      // Nothing to measure over: the history up to the end mark, as Summary
      // gives it (here up to the last sample before it, at 7.85 s).
      {"a warm-up at the duration", {{0.1, 8.6}}, 8, 8, 8.7, 31'000, 7.85},
      {"a warm-up past the duration", {{0.1, 8.6}}, 9, 8, 8.7, 31'000, 7.85},
      {"every stream ended before the warm-up mark", {{0, 0.5}}, 1, 8, 0.8, 2'000, 0.5},
      {"no stream", {}, 1, 8, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    At(0);
    auto counter = NewByteCounter(&FakeNow);
    for (const Flow& flow : row.flows) {
      for (double t = flow.from + 0.25; t <= flow.to; t += 0.25) {
        At(t);
        counter->Add(1'000);
      }
    }
    const stats::Stretch got = counter->PhaseStretch(row.warmup, row.end, row.streams_ended);
    EXPECT_EQ(got.Bytes, row.bytes);
    EXPECT_NEAR(got.Seconds, row.seconds, 1e-6);
  }
}

// The clock restarts when the phase's data starts moving: the first Start
// moves it, a later Start or one after an addition does not.
TEST_F(ByteCounterTest, TheClockStartsAtTheFirstStart) {
  auto started = NewByteCounter(&FakeNow);
  auto added = NewByteCounter(&FakeNow);
  At(0.5);
  added->Add(1'000);
  At(0.75);
  started->Start();
  added->Start();
  At(1.0);
  started->Start();
  At(1.5);
  started->Add(1'000);
  At(2.25);
  started->Add(3'000);
  added->Add(3'000);
  ExpectStretch(started->Summary(0.0), 4'000, 1.5);
  ExpectStretch(started->Summary(0.0, 1.0), 1'000, 0.75);  // the end counts from the start too
  ExpectStretch(added->Summary(0.0), 4'000, 2.25);
}

TEST_F(ByteCounterTest, CurrentRateLooksBackFromTheNewestSample) {
  auto counter = NewByteCounter(&FakeNow);
  At(0.4);
  counter->Add(50'000);
  // Early on the window reaches back to the zero sample: 50 kB over 0.4 s.
  EXPECT_DOUBLE_EQ(counter->CurrentMbps(1.0), 1.0);

  At(1.0);
  counter->Add(100'000);
  At(2.0);
  counter->Add(250'000);
  // Window [1.0, 2.0]: 250 kB over 1 s.
  EXPECT_DOUBLE_EQ(counter->CurrentMbps(1.0), 2.0);
  // A stall does not lower the live rate: it is measured up to the newest sample.
  At(9.0);
  EXPECT_DOUBLE_EQ(counter->CurrentMbps(1.0), 2.0);
  // A negative window reaches no sample and measures from the oldest one.
  EXPECT_DOUBLE_EQ(counter->CurrentMbps(-5.0), 400'000 * 8 / 2.0 / 1e6);
}

TEST_F(ByteCounterTest, SecondsCountFromCreationToTheNanosecond) {
  auto counter = NewByteCounter(&FakeNow);
  g_fake_ns += 2'000'000'001;
  counter->Add(1);
  ExpectStretch(counter->Summary(100.0), 1, 2.000000001);
}

// One sample per second and one byte per addition: sample k holds k seconds
// and k bytes, so a summary from mark 0 shows which samples were kept.
TEST_F(ByteCounterTest, AHistoryAtTheCapIsKeptWhole) {
  auto counter = NewByteCounter(&FakeNow);
  // The zero sample and 99,999 additions: 100,000 samples, every one kept.
  for (std::int64_t k = 1; k < static_cast<std::int64_t>(ByteCounter::kMaxSamples); ++k) {
    At(static_cast<double>(k));
    counter->Add(1);
  }
  ExpectStretch(counter->Summary(0.0), 99'999, 99'999.0);
  ExpectStretch(counter->Summary(12'345.0), 99'999 - 12'345, 99'999.0 - 12'345.0);
}

// A phase far longer than the cap, whose rate triples half-way: thinned over
// and over, the history still reaches back to the start, the warm-up mark
// still falls where it should, and the rate is that of the whole stretch
// after it, not of its last part.
TEST_F(ByteCounterTest, AThinnedHistoryStillCoversTheWholePhase) {
  auto counter = NewByteCounter(&FakeNow);
  constexpr std::int64_t kAdds = 700'000;  // seven times the cap
  constexpr double kStep = 10.0 / kAdds;   // a 10 s phase
  std::int64_t sent_after_mark = 0;
  for (std::int64_t k = 1; k <= kAdds; ++k) {
    const double t = static_cast<double>(k) * kStep;
    const std::int64_t bytes = t <= 5.0 ? 1000 : 3000;
    if (t > 1.0) sent_after_mark += bytes;
    At(t);
    counter->Add(bytes);
  }
  const stats::Stretch whole = counter->Summary(0.0);
  EXPECT_EQ(whole.Bytes, 350'000 * 1000 + 350'000 * 3000);  // the first and newest are kept
  EXPECT_NEAR(whole.Seconds, 10.0, 1e-9);

  const stats::Stretch after = counter->Summary(1.0);
  // Kept samples are at most 2^3 additions apart after three halvings.
  EXPECT_NEAR(after.Seconds, 9.0, 8 * kStep);
  EXPECT_NEAR(static_cast<double>(after.Bytes), static_cast<double>(sent_after_mark), 8 * 1000.0);
  const double true_rate = static_cast<double>(sent_after_mark) / 9.0;
  EXPECT_NEAR(static_cast<double>(after.Bytes) / after.Seconds, true_rate, true_rate * 1e-4);
}

// Runs on the real clock: concurrent additions, thinned along the way, and a
// live reader, lose nothing (ThreadSanitizer checks the locking).
TEST(ByteCounter, ConcurrentAdditionsAreAllCounted) {
  auto counter = NewByteCounter();
  constexpr int kThreads = 8;
  constexpr int kAddsPerThread = 20'000;  // 160,000 additions: thinned along the way
  std::atomic<bool> stop_reading{false};
  base::JoiningThread reader([&] {
    // Out-of-order samples would show up as a negative rate.
    while (!stop_reading.load())
      EXPECT_GE(counter->CurrentMbps(1.0), 0.0);
  });
  {
    std::vector<base::JoiningThread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&] {
        for (int i = 0; i < kAddsPerThread; ++i)
          counter->Add(131'072);
      });
    }
  }
  stop_reading = true;
  const stats::Stretch all = counter->Summary(1e12);
  EXPECT_EQ(all.Bytes, std::int64_t{kThreads} * kAddsPerThread * 131'072);
  const stats::Stretch kept = counter->Summary(0.0);
  EXPECT_GE(kept.Bytes, 0);
  EXPECT_GE(kept.Seconds, 0.0);
}

}  // namespace
}  // namespace wavetally::client
