// What a connection holds unacknowledged, from the statistics Windows keeps
// of it (SIO_TCP_INFO, TCP_INFO_v0): how much it has sent, retransmitted and
// has in flight, but not what still waits in the send buffer, so the count
// starts from what was written. No system header here: the arithmetic is
// tested on every platform.
#pragma once

#include <cstdint>
#include <optional>

namespace wavetally::net {

// The fields of TCP_INFO_v0 that the count uses, in their own widths.
struct TcpInfoCounts {
  std::uint64_t bytes_out = 0;        // BytesOut: data bytes sent, retransmissions included
  std::uint32_t bytes_retrans = 0;    // BytesRetrans: data bytes sent again
  std::uint32_t bytes_in_flight = 0;  // BytesInFlight: sent and not acknowledged
  bool fin_unacknowledged = false;    // the state says our FIN awaits its acknowledgement
};

// The count the send-queue interface promises for a connection on which
// `written` bytes were written: what the peer has not acknowledged, sent or
// still queued, plus one for an unacknowledged FIN. Nothing when the fields
// contradict each other or what was written: a count made of them would be
// no measurement, and the caller must not take it for one.
std::optional<std::uint64_t> TcpInfoUnacknowledged(const TcpInfoCounts& info,
                                                   std::uint64_t written);

}  // namespace wavetally::net
