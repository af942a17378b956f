// Receiving data that is only counted.
#pragma once

#include <span>

#include "net/fd.hpp"
#include "net/socket_calls.hpp"

namespace wavetally::net {

// Like Receive, but the bytes may be dropped in the kernel instead of copied
// out (buf is written only where they cannot be); never more than buf.size().
// `refused` is the socket's memory of a kernel that would not drop them: set
// here, and then plain reads follow.
IoResult ReceiveDiscard(const Fd& s, std::span<char> buf, bool& refused);

}  // namespace wavetally::net
