// Message <-> JSON bytes.
#pragma once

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

}  // namespace wavetally::wire
