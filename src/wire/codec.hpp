// Message <-> JSON bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "wire/protocol.hpp"

namespace wavetally::wire {

// The message's JSON form; exactly Message::MarshalJSON.
base::Result<std::string> Encode(const Message& msg);

// A fresh message filled from JSON; on failure the error of UnmarshalJSON.
base::Result<Message> Decode(std::string_view data);
// The same, consuming `data`: a long string member takes over its buffer
// instead of being copied out of it.
base::Result<Message> Decode(std::string&& data);

// A message as a reader that shows peer text only bounded (base::QuoteBounded)
// needs it: every string member keeps only the start of its text, at least
// base::kPeerTextLimit + 3 bytes of it or all of a shorter one, so no text
// costs more than that however it decodes (a megabyte of invalid bytes
// would decode to three). A hello's client name keeps its full length in
// `client_size`: base::QuoteBounded(msg.Hello->Client, client_size) is what
// the whole name would give.
struct BoundedMessage {
  Message msg;
  std::size_t client_size = 0;
};
// Fails exactly where Decode fails, with the same error.
base::Result<BoundedMessage> DecodeBounded(std::string_view data);

}  // namespace wavetally::wire
