// Decode must never crash on any input, and every message it accepts must
// survive an encode/decode round trip. The receiver's bounded decode must
// agree with it: the same verdict, the same error, the same type, and the
// same quoted client name in the log.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.hpp"
#include "roundtrip.hpp"
#include "wire/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wavetally;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto msg = wire::Decode(input);
  if (msg) fuzz::CheckRoundTrip(*msg);

  auto bounded = wire::DecodeBounded(input);
  if (msg.has_value() != bounded.has_value()) fuzz::Die("the bounded decode disagrees");
  if (!msg) {
    if (msg.error().text() != bounded.error().text())
      fuzz::Die("the bounded decode's error differs");
    return 0;
  }
  if (msg->Type != bounded->msg.Type) fuzz::Die("the bounded decode's type differs");
  if (msg->Hello && base::QuoteBounded(msg->Hello->Client) !=
                        base::QuoteBounded(bounded->msg.Hello->Client, bounded->client_size)) {
    fuzz::Die("the bounded decode quotes another client name");
  }
  return 0;
}
