// A client connection gives up on a dead link after 30 s of unacknowledged
// data, where the platform has a TCP user time-out.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>

#include "client/connect.hpp"
#include "client/scripted_receiver.hpp"

namespace wavetally::client {
namespace {

TEST(Dial, ClientConnectionsHaveTheUserTimeOut) {
  ScriptedReceiver rx([](Peer& peer) { (void)peer.Read(); });  // the end
  Config cfg = rx.ClientConfig();
  auto conn = dial({}, cfg);
  ASSERT_TRUE(conn.has_value()) << conn.error().text();
  int value = -1;
  socklen_t len = sizeof value;
  ASSERT_EQ(::getsockopt((*conn)->fd(), IPPROTO_TCP, TCP_USER_TIMEOUT, &value, &len), 0);
  EXPECT_EQ(value, 30'000);
}

}  // namespace
}  // namespace wavetally::client
