// Decode must never crash on any input, and every message it accepts must
// survive an encode/decode round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "roundtrip.hpp"
#include "wire/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto msg = wavetally::wire::Decode(input);
  if (msg) wavetally::fuzz::CheckRoundTrip(*msg);
  return 0;
}
