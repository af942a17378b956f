#include "net/discard.hpp"

namespace wavetally::net {

// No portable way to drop received bytes in the kernel: they are read.
IoResult ReceiveDiscard(const Fd& s, std::span<char> buf, bool& /*refused*/) {
  return Receive(s, buf);
}

}  // namespace wavetally::net
