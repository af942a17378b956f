// How the receiver reads a message: as wire::ReadMessage, with the same
// errors, but with peer texts kept only as far as a log line shows them, so
// that no frame costs the receiver much more memory than its own size.
#pragma once

#include "base/byte_stream.hpp"
#include "base/result.hpp"
#include "wire/codec.hpp"

namespace wavetally::server {

base::Result<wire::BoundedMessage> ReadBoundedMessage(base::ByteStream& stream);

}  // namespace wavetally::server
