#include "net/discard.hpp"

namespace wavetally::net {

// No portable way to drop received bytes in the kernel: they are read.
IoResult ReceiveDiscard(NativeSocket s, std::span<char> buf, bool& /*refused*/) {
  return Receive(s, buf);
}

}  // namespace wavetally::net
