// Holding partial segments back is the kernel's cork, switched on and off.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "conn_pair.hpp"
#include "support/emulator.hpp"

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
  const int corked = CorkOption(*pair.server);
  // qemu-user (7.2) takes every int option numbered as SO_TYPE is (3) for a
  // socket type, whatever its level: TCP_CORK's 1 comes back as this
  // processor's SOCK_STREAM where that is not 1 (MIPS's is 2).
  if (testing::UnderQemuUser() && SOCK_STREAM != 1 && corked == SOCK_STREAM) {
    GTEST_SKIP() << "qemu-user translates any int option numbered 3 as SO_TYPE, whatever its "
                    "level: TCP_CORK's 1 reads back as this processor's SOCK_STREAM, "
                 << SOCK_STREAM;
  }
  EXPECT_EQ(corked, 1);
  pair.server->HoldPartialSegments(false);
  EXPECT_EQ(CorkOption(*pair.server), 0);
}

}  // namespace
}  // namespace wavetally::net
