#include "net/tcp_info_send_count.hpp"

namespace wavetally::net {

// The TCP_INFO_v0 page gives BytesOut as "the total number of bytes sent",
// BytesRetrans as "the total number of bytes retransmitted" and
// BytesInFlight as "the current number of sent bytes that are
// unacknowledged". Windows' extended statistics, which these fields mirror,
// say of the same count (DataBytesOut, TCP_ESTATS_DATA_ROD_v0) that it
// covers the data of transmitted segments, retransmitted data included, and
// no headers. So:
//
//   sent once    = BytesOut - BytesRetrans  (SYN and FIN carry no data byte)
//   acknowledged = sent once - BytesInFlight
//   unacknowledged = written - acknowledged (the rest of what was written
//                    has not left the send buffer) + 1 for an unacknowledged FIN
//
// Each subtraction must stay within its operands, and no more can have been
// sent than was written; otherwise a field counts something else than the
// pages say, or BytesRetrans (32 bits) wrapped after 4 GiB of
// retransmissions. Clamping would then give a plausible count that is none.
// Two ways it can still be off without a contradiction: should BytesInFlight
// leave out bytes the stack took for lost, the count runs ahead of the
// acknowledgements until those are sent again (bytes count early, never
// twice); should it hold the FIN, the count is one short until the FIN is
// acknowledged.
std::optional<std::uint64_t> TcpInfoUnacknowledged(const TcpInfoCounts& info,
                                                   std::uint64_t written) {
  if (info.bytes_retrans > info.bytes_out) return std::nullopt;
  const std::uint64_t sent_once = info.bytes_out - info.bytes_retrans;
  if (sent_once > written || info.bytes_in_flight > sent_once) return std::nullopt;
  const std::uint64_t acknowledged = sent_once - info.bytes_in_flight;
  return written - acknowledged + (info.fin_unacknowledged ? 1 : 0);
}

}  // namespace wavetally::net
