#include "net/bsd_send_count.hpp"

namespace wavetally::net {

std::optional<std::uint64_t> BsdUnacknowledged(std::int64_t buffered, BsdTcpState state) {
  if (buffered < 0) return std::nullopt;
  // The states between CLOSE_WAIT and FIN_WAIT_2 are the ones that await
  // the acknowledgement of our FIN (tcp_fsm.h says as much).
  const bool fin_unacknowledged = state == BsdTcpState::FinWait1 || state == BsdTcpState::Closing ||
                                  state == BsdTcpState::LastAck;
  return static_cast<std::uint64_t>(buffered) + (fin_unacknowledged ? 1 : 0);
}

}  // namespace wavetally::net
