#include <netinet/in.h>
#include <netinet/tcp.h>
#include <netinet/tcp_fsm.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "net/bsd_send_count.hpp"
#include "net/send_queue.hpp"

namespace wavetally::net {

static_assert(TCPS_CLOSE_WAIT == static_cast<int>(BsdTcpState::CloseWait));
static_assert(TCPS_FIN_WAIT_1 == static_cast<int>(BsdTcpState::FinWait1));
static_assert(TCPS_CLOSING == static_cast<int>(BsdTcpState::Closing));
static_assert(TCPS_LAST_ACK == static_cast<int>(BsdTcpState::LastAck));
static_assert(TCPS_FIN_WAIT_2 == static_cast<int>(BsdTcpState::FinWait2));

// FreeBSD: ioctl FIONWRITE gives "the number of bytes in the descriptor's
// send queue ... For TCP sockets, these bytes have not yet been acknowledged
// by the other side of the connection" (ioctl(2)). The FIN of a half-close
// is not among them; the TCP state from getsockopt TCP_INFO (tcp(4),
// tcpi_state) tells whether it still awaits its acknowledgement. The state
// is read first: the peer acknowledges the FIN only after every data byte,
// so a state that still awaits it goes with any later buffer count, and one
// past it with an empty buffer.
IoResult CountUnacknowledged(NativeSocket s, std::uint64_t /*written*/) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
    return {IoStatus::Failed, 0, errno};
  }
  // A shorter structure than asked for must still reach the state.
  if (size < offsetof(tcp_info, tcpi_state) + sizeof info.tcpi_state) {
    return {IoStatus::Failed, 0, EINVAL};
  }
  int buffered = 0;
  if (::ioctl(s, FIONWRITE, &buffered) != 0) return {IoStatus::Failed, 0, errno};
  const auto count = BsdUnacknowledged(buffered, static_cast<BsdTcpState>(info.tcpi_state));
  if (!count) return {IoStatus::Failed, 0, EINVAL};
  return {IoStatus::Done, static_cast<std::size_t>(*count), 0};
}

}  // namespace wavetally::net
