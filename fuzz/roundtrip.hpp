// The property both fuzz targets check on every message that decodes: it
// encodes, and its encoding decodes to an equal message and re-encodes to
// the same bytes.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "wire/codec.hpp"

namespace wavetally::fuzz {

inline void Die(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void CheckRoundTrip(const wire::Message& msg) {
  auto encoded = wire::Encode(msg);
  if (!encoded) Die("a decoded message does not encode");
  auto again = wire::Decode(*encoded);
  if (!again) Die("an encoded message does not decode");
  if (!(*again == msg)) Die("decoding the encoding gives another message");
  auto encoded_again = wire::Encode(*again);
  if (!encoded_again || *encoded_again != *encoded) Die("encoding is not stable");
}

}  // namespace wavetally::fuzz
