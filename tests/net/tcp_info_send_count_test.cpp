// What Windows reports of a connection (SIO_TCP_INFO: bytes sent, sent again
// and in flight) becomes the count of unacknowledged bytes, or nothing where
// the fields contradict each other. Pure arithmetic, so it runs here
// although the call behind it cannot.
#include "net/tcp_info_send_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace wavetally::net {
namespace {

TEST(TcpInfoUnacknowledged, IsWhatWasWrittenLessWhatWasSentAndNotInFlight) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    const char* what;
    TcpInfoCounts info;  // sent, sent again, in flight, FIN unacknowledged
    std::uint64_t written;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"a fresh connection", {0, 0, 0, false}, 0, 0},
      {"written, nothing sent yet", {0, 0, 0, false}, 100, 100},
      {"part in flight", {1000, 0, 400, false}, 1000, 400},
      {"a send buffer holding more than is in flight", {1000, 0, 400, false}, 5000, 4400},
      {"all acknowledged", {5000, 0, 0, false}, 5000, 0},
      {"bytes sent again count once", {1300, 300, 200, false}, 1000, 200},
      {"after a retransmission time-out: all sent again, none acknowledged",
       {2000, 1000, 1000, false},
       1000,
       1000},
      {"our FIN alone", {700, 0, 0, true}, 700, 1},
      {"our FIN behind data", {700, 0, 10, true}, 700, 11},
      {"counts beyond 32 bits", {6 * kGiB, 3 * kGiB, kGiB, false}, 4 * kGiB, 2 * kGiB},
      {"more sent again than sent", {100, 101, 0, false}, 100, std::nullopt},
      {"more in flight than sent", {100, 0, 101, false}, 100, std::nullopt},
      {"more sent than written", {101, 0, 0, false}, 100, std::nullopt},
      {"bytes sent again that wrapped their 32 bits",
       {4 * kGiB + 100, 0, 0, false},
       100,
       std::nullopt},
      {"nothing from contradicting fields, FIN or not", {10, 0, 11, true}, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TcpInfoUnacknowledged(c.info, c.written), c.want) << c.what;
  }
}

}  // namespace
}  // namespace wavetally::net
