// Holding partial segments back is the kernel's cork, switched on and off.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

int CorkOption(const Conn& conn) {
  int value = -1;
  socklen_t len = sizeof value;
  EXPECT_EQ(::getsockopt(conn.fd(), IPPROTO_TCP, TCP_CORK, &value, &len), 0);
  return value;
}

TEST(HoldPartialSegments, SwitchesTheCork) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.server);
  EXPECT_EQ(CorkOption(*pair.server), 0);
  pair.server->HoldPartialSegments(true);
  EXPECT_EQ(CorkOption(*pair.server), 1);
  pair.server->HoldPartialSegments(false);
  EXPECT_EQ(CorkOption(*pair.server), 0);
}

}  // namespace
}  // namespace wavetally::net
