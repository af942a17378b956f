// What macOS and FreeBSD report of a connection (the bytes in its send
// buffer, its TCP state) becomes the count of unacknowledged bytes: the
// buffer, plus one while our FIN awaits its acknowledgement. Pure
// arithmetic, so it runs here although the calls behind it cannot.
#include "net/bsd_send_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace wavetally::net {
namespace {

TEST(BsdUnacknowledged, IsTheBufferPlusOneForAFinNotYetAcknowledged) {
  constexpr std::int64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char* what;
    std::int64_t buffered;
    BsdTcpState state;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"all acknowledged", 0, BsdTcpState::Established, 0},
      {"data in flight or queued", 65536, BsdTcpState::Established, 65536},
      {"the peer's FIN is not ours", 10, BsdTcpState::CloseWait, 10},
      {"our FIN behind data", 500, BsdTcpState::FinWait1, 501},
      {"our FIN alone", 0, BsdTcpState::FinWait1, 1},
      {"FINs crossed, ours unacknowledged", 0, BsdTcpState::Closing, 1},
      {"our FIN after the peer's", 7, BsdTcpState::LastAck, 8},
      {"our FIN acknowledged", 0, BsdTcpState::FinWait2, 0},
      {"both FINs acknowledged", 0, BsdTcpState::TimeWait, 0},
      {"closed", 0, BsdTcpState::Closed, 0},
      {"a full 32-bit buffer and the FIN do not wrap", kMaxU32, BsdTcpState::FinWait1,
       std::uint64_t{1} << 32},
      {"a negative buffer is no count", -1, BsdTcpState::Established, std::nullopt},
      {"nor with a FIN", -1, BsdTcpState::FinWait1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BsdUnacknowledged(c.buffered, c.state), c.want) << c.what;
  }
}

}  // namespace
}  // namespace wavetally::net
