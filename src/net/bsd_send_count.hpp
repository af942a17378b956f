// What a connection holds unacknowledged, from what a BSD-derived stack
// (macOS, FreeBSD) reports of it: those keep every byte written in the send
// buffer until the peer acknowledges it, so the buffer's count is the data
// part; the FIN of a half-close is no byte of the buffer, and only the TCP
// state tells whether it still waits for its acknowledgement. No system
// header here: the arithmetic is tested on every platform.
#pragma once

#include <cstdint>
#include <optional>

namespace wavetally::net {

// The TCP states as BSD's netinet/tcp_fsm.h numbers them, which both macOS
// (tcp_connection_info) and FreeBSD (tcp_info) report in `tcpi_state`.
enum class BsdTcpState : std::uint8_t {
  Closed = 0,
  Listen = 1,
  SynSent = 2,
  SynReceived = 3,
  Established = 4,
  CloseWait = 5,  // the peer's FIN came in
  FinWait1 = 6,   // our FIN queued or sent, not acknowledged
  Closing = 7,    // both FINs crossed, ours not acknowledged
  LastAck = 8,    // the peer's FIN came in, then ours, not acknowledged
  FinWait2 = 9,   // our FIN acknowledged
  TimeWait = 10,  // both FINs acknowledged
};

// The count the send-queue interface promises: `buffered` bytes in the send
// buffer, plus one while `state` says our FIN awaits its acknowledgement.
// Nothing for a negative buffer count, which no stack should give.
std::optional<std::uint64_t> BsdUnacknowledged(std::int64_t buffered, BsdTcpState state);

}  // namespace wavetally::net
