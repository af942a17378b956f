// ByteCounter::Add is on every stream's path once per read or chunk; these
// figures show what the lock costs with one stream and with eight contending.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "client/byte_counter.hpp"

namespace {

using wavetally::client::ByteCounter;
using wavetally::client::NewByteCounter;

// Shared by the threads of one run; made by the first thread before the timed
// loop, whose start all threads wait for.
std::shared_ptr<ByteCounter> g_counter;

void BM_ByteCounterAdd(benchmark::State& state) {
  if (state.thread_index() == 0) g_counter = NewByteCounter();
  for (auto _ : state)
    g_counter->Add(131'072);
  if (state.thread_index() == 0) {
    // Every addition arrived: the summary from the start holds them all.
    benchmark::DoNotOptimize(g_counter->Summary(1e12));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByteCounterAdd)->Threads(1)->Threads(8)->UseRealTime();

// The live-rate read that the progress printer makes twice a second, holding
// the lock, on a full history spread over 100 s: the one-second window starts
// near the end, so the scan from the oldest sample is the longest it gets.
std::int64_t g_fake_ns = 0;

ByteCounter::Clock::time_point SteppingClock() {
  g_fake_ns += 1'000'000;  // 1 ms per reading
  return ByteCounter::Clock::time_point(std::chrono::nanoseconds(g_fake_ns));
}

void BM_ByteCounterCurrentMbpsFullHistory(benchmark::State& state) {
  auto counter = NewByteCounter(&SteppingClock);
  for (std::size_t i = 0; i < ByteCounter::kMaxSamples - 1; ++i)
    counter->Add(131'072);
  for (auto _ : state)
    benchmark::DoNotOptimize(counter->CurrentMbps(1.0));
}
BENCHMARK(BM_ByteCounterCurrentMbpsFullHistory);

}  // namespace
