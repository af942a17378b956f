#include <winsock2.h>
// After winsock2.h, whose types it uses.
#include <mstcpip.h>

#include "net/send_queue.hpp"
#include "net/tcp_info_send_count.hpp"

namespace wavetally::net {

namespace {

// WSAIoctl's failures that say "not now" rather than "not here": the next
// count asks again.
bool Transient(int err) {
  return err == WSAEWOULDBLOCK || err == WSAEINPROGRESS || err == WSAEINTR || err == WSAENOBUFS;
}

// A count this call cannot make: every byte written and a FIN, the most
// there can be. It adds nothing to what the caller has counted (its count
// never goes back), and the next count that can be made adds what this one
// left.
IoResult Unknown(std::uint64_t written) {
  return {IoStatus::Done, static_cast<std::size_t>(written + 1), 0};
}

}  // namespace

// Windows 10 1703 and later count what a connection has sent (SIO_TCP_INFO),
// but not what still waits in the send buffer; tcp_info_send_count has the
// arithmetic. Where the control is missing (before Windows 10 1703; Wine has
// none) the call fails with WSAEINVAL ("not a valid command", the
// SIO_TCP_INFO page) or WSAEOPNOTSUPP (the WSAIoctl page), and the caller
// counts written bytes from then on.
IoResult CountUnacknowledged(NativeSocket s, std::uint64_t written) {
  DWORD version = 0;
  TCP_INFO_v0 info{};
  DWORD size = 0;
  if (::WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &size, nullptr,
                 nullptr) != 0) {
    const int err = ::WSAGetLastError();
    if (Transient(err)) return Unknown(written);
    return {IoStatus::Failed, 0, err};
  }
  if (size < sizeof info) return {IoStatus::Failed, 0, WSAEINVAL};
  const TcpInfoCounts counts{
      .bytes_out = info.BytesOut,
      .bytes_retrans = info.BytesRetrans,
      .bytes_in_flight = info.BytesInFlight,
      .fin_unacknowledged = info.State == TCPSTATE_FIN_WAIT_1 || info.State == TCPSTATE_CLOSING ||
                            info.State == TCPSTATE_LAST_ACK,
  };
  const std::optional<std::uint64_t> unacknowledged = TcpInfoUnacknowledged(counts, written);
  if (!unacknowledged) return Unknown(written);
  return {IoStatus::Done, static_cast<std::size_t>(*unacknowledged), 0};
}

}  // namespace wavetally::net
