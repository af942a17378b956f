#include "net/discard.hpp"

namespace wavetally::net {

// Winsock cannot drop received bytes without copying them out: they are read.
IoResult ReceiveDiscard(const Fd& s, std::span<char> buf, bool& /*refused*/) {
  return Receive(s, buf);
}

}  // namespace wavetally::net
