// What Windows reads back of the options that only it has: a listener whose
// port no other socket can take, and the client's user time-out.
#include <gtest/gtest.h>

#include "conn_pair.hpp"
#include "net/address.hpp"
#include "net/socket_calls.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::net {
namespace {

// Neither SO_REUSEADDR, which would share the port, nor SO_EXCLUSIVEADDRUSE,
// which would keep a restarted receiver from it while old connections last.
TEST(SocketOptions, TheListenersPortIsItsAlone) {
  Listening l = ListenOnAll(0);
  ASSERT_TRUE(l.fd.valid()) << l.step << ": " << l.err;
  EXPECT_EQ(testing::IntOption(l.fd.get(), {SOL_SOCKET, SO_EXCLUSIVEADDRUSE}), 0);
  EXPECT_EQ(testing::IntOption(l.fd.get(), {SOL_SOCKET, SO_REUSEADDR}), 0);
  sockaddr_storage bound{};
  int len = sizeof bound;
  ASSERT_EQ(::getsockname(l.fd.get(), reinterpret_cast<sockaddr*>(&bound), &len), 0);
  if (bound.ss_family == AF_INET6) {
    EXPECT_EQ(testing::IntOption(l.fd.get(), {IPPROTO_IPV6, IPV6_V6ONLY}), 0);
  }

  // A socket with SO_REUSEADDR cannot bind the loopback address at the same
  // port and take the connections made to it: a port bound to the wildcard
  // address is shared with no one by default.
  Fd thief(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  ASSERT_TRUE(thief.valid());
  ASSERT_TRUE(testing::SetIntOption(thief.get(), {SOL_SOCKET, SO_REUSEADDR}, 1));
  sockaddr_in same{};
  same.sin_family = AF_INET;
  same.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  same.sin_port = htons(LocalPort(l.fd.get()));
  EXPECT_NE(::bind(thief.get(), reinterpret_cast<const sockaddr*>(&same), sizeof same), 0);
}

TEST(SocketOptions, TheClientGivesUpAfterThirtySecondsUnacknowledged) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  constexpr int kTcpMaxRt = 5;  // TCP_MAXRT, missing from mingw-w64's headers
  // Where the system keeps it; Wine refuses the option.
  if (const auto seconds = testing::IntOption(pair.client->fd(), {IPPROTO_TCP, kTcpMaxRt})) {
    EXPECT_EQ(*seconds, 30);
  }
}

}  // namespace
}  // namespace wavetally::net
