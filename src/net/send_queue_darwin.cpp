#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>

#include "net/bsd_send_count.hpp"
#include "net/send_queue.hpp"

namespace wavetally::net {

// macOS keeps each written byte in the send buffer until the peer
// acknowledges it, and two calls read that buffer's count: getsockopt
// SO_NWRITE, "number of bytes currently in send socket buffer"
// (sys/socket.h), and TCP_CONNECTION_INFO, whose tcpi_snd_sbbytes is the
// "bytes in send socket buffer, including in-flight data" (netinet/tcp.h).
// This uses TCP_CONNECTION_INFO: its documentation says outright that data
// sent and not yet acknowledged is in the count, and the same call gives the
// TCP state, so the FIN of a half-close is judged at the same moment as the
// data. Where the option is missing, the call fails and the caller counts
// written bytes.
IoResult CountUnacknowledged(NativeSocket s, std::uint64_t /*written*/) {
  tcp_connection_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(s, IPPROTO_TCP, TCP_CONNECTION_INFO, &info, &size) != 0) {
    return {IoStatus::Failed, 0, errno};
  }
  // An older system may fill a shorter structure; it must reach the count.
  if (size < offsetof(tcp_connection_info, tcpi_snd_sbbytes) + sizeof info.tcpi_snd_sbbytes) {
    return {IoStatus::Failed, 0, EINVAL};
  }
  const auto count =
      BsdUnacknowledged(info.tcpi_snd_sbbytes, static_cast<BsdTcpState>(info.tcpi_state));
  if (!count) return {IoStatus::Failed, 0, EINVAL};
  return {IoStatus::Done, static_cast<std::size_t>(*count), 0};
}

}  // namespace wavetally::net
