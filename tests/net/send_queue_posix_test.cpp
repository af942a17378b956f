// Where the system cannot count what the peer has not acknowledged (the
// POSIX fallback, for the systems without a file of their own), asking fails
// plainly and leaves the connection as it was: the upload then counts what
// it wrote.
#include <gtest/gtest.h>

#include <string_view>

#include "conn_pair.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

TEST(UnacknowledgedBytes, FailsCleanlyWhereTheSystemCannotTell) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  ASSERT_TRUE(pair.client->Write("data").has_value());

  const auto unknown = pair.client->UnacknowledgedBytes();
  ASSERT_FALSE(unknown.has_value());
  EXPECT_TRUE(unknown.error().text().starts_with("send queue tcp " + pair.client->LocalAddr() +
                                                 "->" + pair.client->RemoteAddr() + ": "))
      << unknown.error().text();
  EXPECT_EQ(unknown.error().kind(), base::ErrorKind::Other);

  // Still a working connection, both ways.
  pair.server->SetReadDeadline(In(10s));
  char buf[16];
  const auto got = pair.server->Read(buf);
  ASSERT_TRUE(got.has_value()) << got.error().text();
  EXPECT_EQ(std::string_view(buf, *got), "data");
  ASSERT_TRUE(pair.client->Write("more").has_value());

  ASSERT_TRUE(pair.client->Close().has_value());
  const auto closed = pair.client->UnacknowledgedBytes();
  ASSERT_FALSE(closed.has_value());
  EXPECT_TRUE(base::Is(closed.error(), base::ErrorKind::Closed));
}

}  // namespace
}  // namespace wavetally::net
