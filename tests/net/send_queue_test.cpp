// What a connection still holds unacknowledged: the part of what was written
// that the peer's kernel has not taken yet, down to nothing once it has, the
// FIN of a half-close included. Built where the system keeps that count
// (Linux, macOS, FreeBSD).
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>
#include <vector>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

// True once the count is 0, within a few seconds.
bool AllAcknowledged(const Conn& conn) {
  const auto limit = In(5s);
  while (conn.UnacknowledgedBytes().value_or(1) != 0 && Conn::Clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  return conn.UnacknowledgedBytes().value_or(1) == 0;
}

TEST(UnacknowledgedBytes, HoldsWhatThePeerHasNotTakenAndNothingOnceItHas) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  ASSERT_EQ(pair.client->UnacknowledgedBytes().value_or(1), 0u);

  // Write until the peer, which reads nothing, closes its window.
  const std::string block(64 * 1024, 'x');
  std::size_t written = 0;
  for (;;) {
    const ssize_t n = ::send(pair.client->fd(), block.data(), block.size(), MSG_DONTWAIT);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  auto queued = pair.client->UnacknowledgedBytes();
  ASSERT_TRUE(queued.has_value()) << queued.error().text();
  EXPECT_GT(*queued, 0u);
  EXPECT_LT(*queued, written) << "the peer's kernel has taken and acknowledged some";

  std::vector<char> buf(block.size());
  for (std::size_t read = 0; read < written;) {
    auto n = pair.server->Read(buf);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    read += *n;
  }
  EXPECT_TRUE(AllAcknowledged(*pair.client));

  ASSERT_TRUE(pair.client->Close().has_value());
  EXPECT_FALSE(pair.client->UnacknowledgedBytes().has_value());
}

// The peer's kernel acknowledges the FIN at once, with nothing read: the
// count, one for the FIN until then, ends at nothing.
TEST(UnacknowledgedBytes, EndsAtNothingOnceTheHalfCloseIsAcknowledged) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  ASSERT_TRUE(pair.client->Write("data").has_value());
  ASSERT_TRUE(pair.client->CloseWrite().has_value());
  EXPECT_TRUE(AllAcknowledged(*pair.client));
}

}  // namespace
}  // namespace wavetally::net
