// Where Windows counts what a connection has sent (SIO_TCP_INFO, Windows 10
// 1703 and later), what the peer has not acknowledged goes down to nothing
// once its kernel has the bytes, the FIN of a half-close included. Where it
// cannot tell (Wine), asking fails plainly and leaves the connection as it
// was: the upload then counts what it wrote.
#include <gtest/gtest.h>

#include <string_view>
#include <thread>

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

TEST(UnacknowledgedBytes, ReachesNothingOnceAcknowledgedOrFailsCleanly) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  ASSERT_TRUE(pair.client->Write("data").has_value());

  const auto first = pair.client->UnacknowledgedBytes();
  if (first) {
    EXPECT_LE(*first, 4u);
    EXPECT_TRUE(AllAcknowledged(*pair.client));
    ASSERT_TRUE(pair.client->CloseWrite().has_value());
    EXPECT_TRUE(AllAcknowledged(*pair.client));
  } else {
    EXPECT_TRUE(first.error().text().starts_with("send queue tcp " + pair.client->LocalAddr() +
                                                 "->" + pair.client->RemoteAddr() + ": "))
        << first.error().text();
    EXPECT_EQ(first.error().kind(), base::ErrorKind::Other);
    // Still a working connection, both ways.
    pair.server->SetReadDeadline(In(10s));
    char buf[16];
    const auto got = pair.server->Read(buf);
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(std::string_view(buf, *got), "data");
    ASSERT_TRUE(pair.client->Write("more").has_value());
  }

  ASSERT_TRUE(pair.client->Close().has_value());
  const auto closed = pair.client->UnacknowledgedBytes();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(base::Is(closed.error(), base::ErrorKind::Closed));
}

}  // namespace
}  // namespace wavetally::net
