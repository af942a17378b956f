#include <winsock2.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include <algorithm>

#include "net/send_queue.hpp"

namespace wavetally::net {

// Windows 10 1703 and later count what a connection has sent (SIO_TCP_INFO),
// but not what still waits in the send buffer, so the count starts from what
// was written:
//
//   acknowledged   = BytesOut - BytesRetrans - BytesInFlight
//   unacknowledged = written - acknowledged, within [0, written]
//                    + 1 while a FIN is sent and unacknowledged
//
// BytesOut is "the total number of bytes sent", retransmissions included, so
// less BytesRetrans it is the bytes sent at least once; less those in flight,
// the acknowledged ones. Where it can be wrong: should BytesOut leave
// retransmissions out, the count stays BytesRetrans short for good (the
// receiver's own count at the end still decides); BytesRetrans is 32 bits and
// wraps after 4 GiB of retransmissions; in flight is the stack's estimate,
// which during loss recovery may leave out bytes SACKed or taken for lost
// (the count then runs ahead, and bytes count early, never twice); should
// BytesInFlight hold the FIN, the count is one byte short until the FIN is
// acknowledged. Where the control is missing (before Windows 10 1703; Wine
// has none) it fails, and the caller counts written bytes.
IoResult CountUnacknowledged(NativeSocket s, std::uint64_t written) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD size = 0;
  if (::WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr,
                 nullptr) != 0) {
    return {IoStatus::Failed, 0, ::WSAGetLastError()};
  }
  if (size < sizeof info) return {IoStatus::Failed, 0, WSAEINVAL};
  const std::uint64_t sent_once =
      info.BytesOut - std::min<std::uint64_t>(info.BytesRetrans, info.BytesOut);
  const std::uint64_t acknowledged =
      sent_once - std::min<std::uint64_t>(info.BytesInFlight, sent_once);
  std::uint64_t unacknowledged = written - std::min(acknowledged, written);
  // The FIN that a half-close queued, not yet acknowledged: Linux counts it
  // in its send queue, and the caller expects it there.
  if (info.State == TCPSTATE_FIN_WAIT_1 || info.State == TCPSTATE_CLOSING ||
      info.State == TCPSTATE_LAST_ACK) {
    ++unacknowledged;
  }
  return {IoStatus::Done, static_cast<std::size_t>(unacknowledged), 0};
}

}  // namespace wavetally::net
