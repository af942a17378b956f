// Reads messages from an arbitrary byte stream, delivered in reads of a size
// chosen by the first input byte, until the stream fails. Checks that no
// read goes past the frame it belongs to and that decoded messages round-trip.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "roundtrip.hpp"
#include "support/memory_stream.hpp"
#include "wire/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max_read = std::size_t{data[0]} + 1;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  wavetally::testing::MemoryStream stream(input);
  stream.set_max_read(max_read);

  std::size_t consumed = 0;
  for (;;) {
    auto frame = wavetally::wire::ReadFrame(stream);
    if (!frame) break;
    consumed += 4 + frame->size();
    if (stream.rest().size() != input.size() - consumed) {
      wavetally::fuzz::Die("a frame read consumed bytes beyond the frame");
    }
    if (auto msg = wavetally::wire::Decode(*frame)) wavetally::fuzz::CheckRoundTrip(*msg);
  }
  return 0;
}
