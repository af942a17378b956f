// Cost of turning control messages into bytes and back: a ping and its pong
// cross the codec four times per round trip, so this bounds what the codec
// adds to a measured ping.
#include <benchmark/benchmark.h>

#include "wire/codec.hpp"

namespace wavetally::wire {
namespace {

void BM_EncodePing(benchmark::State& state) {
  const Message msg = NewPing(12345, 1718000000123456789);
  for (auto _ : state)
    benchmark::DoNotOptimize(Encode(msg));
}
BENCHMARK(BM_EncodePing);

void BM_DecodePing(benchmark::State& state) {
  const std::string bytes = *Encode(NewPing(12345, 1718000000123456789));
  for (auto _ : state)
    benchmark::DoNotOptimize(Decode(bytes));
}
BENCHMARK(BM_DecodePing);

void BM_EncodeHello(benchmark::State& state) {
  const Message msg = NewHello();
  for (auto _ : state)
    benchmark::DoNotOptimize(Encode(msg));
}
BENCHMARK(BM_EncodeHello);

void BM_DecodeHello(benchmark::State& state) {
  const std::string bytes = *Encode(NewHello());
  for (auto _ : state)
    benchmark::DoNotOptimize(Decode(bytes));
}
BENCHMARK(BM_DecodeHello);

}  // namespace
}  // namespace wavetally::wire
