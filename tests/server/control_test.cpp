// Control sessions: version check, ping echo, the active count and the log.
#include <gtest/gtest.h>

#include <limits>

#include "base/text.hpp"
#include "receiver_fixture.hpp"
#include "support/causes.hpp"

namespace wavetally::server {
namespace {

class ControlTest : public ReceiverTest, public ::testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Loopback, ControlTest, ::testing::Values("127.0.0.1", "::1"));

TEST_P(ControlTest, EchoesEveryPingBitForBitUntilBye) {
  auto conn = Connect(GetParam());
  if (!conn) GTEST_SKIP() << "no loopback for " << GetParam();
  const std::string peer = conn->LocalAddr();
  EXPECT_TRUE(peer.starts_with(GetParam() == "::1" ? "[::1]:" : "127.0.0.1:")) << peer;

  wire::Message hello = wire::NewHello();
  hello.Hello->Client = "probe \"7\"\n";
  Send(*conn, hello);
  const wire::Message ack = Receive(*conn);
  EXPECT_EQ(ack.Type, wire::TypeHelloAck);
  EXPECT_EQ(ack.HelloAck, (wire::HelloAckPayload{"WaveTallyCLI/0.1", 1}));

  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  const wire::PingPayload pings[] = {
      {7, 1'709'647'629'123'456'789u}, {kMin, 0}, {kMax, std::numeric_limits<std::uint64_t>::max()},
      {0, std::uint64_t{1} << 63},     {-1, 1},
  };
  for (const auto& ping : pings) {
    Send(*conn, wire::NewPing(ping.Seq, ping.TsNs));
    const wire::Message pong = Receive(*conn);
    EXPECT_EQ(pong.Type, wire::TypePong);
    EXPECT_EQ(pong.Pong, (wire::PongPayload{ping.Seq, ping.TsNs}));
  }
  EXPECT_EQ(server_->ActiveStreams(), 1);
  Send(*conn, wire::NewBye());
  ExpectEnd(*conn);  // nothing answers a bye
  EXPECT_EQ(server_->ActiveStreams(), 0);
  EXPECT_EQ(log_.For(peer),
            (std::vector<std::string>{
                "[" + peer + "] control session opened, client=\"probe \\\"7\\\"\\n\" (active=1)",
                "[" + peer + "] control session closed (active=0)",
            }));
}

TEST_F(ReceiverTest, AVersionMismatchIsRefusedUncountedAndUnlogged) {
  for (const std::int64_t v : {std::int64_t{2}, std::int64_t{0}, std::int64_t{-1}}) {
    auto conn = Connect();
    ASSERT_TRUE(conn);
    wire::Message hello = wire::NewHello();
    hello.Hello->V = v;
    Send(*conn, hello);
    ExpectError(*conn, "version_mismatch",
                "Receiver speaks protocol v1, client speaks v" + std::to_string(v));
    ExpectEnd(*conn);
    EXPECT_TRUE(log_.For(conn->LocalAddr()).empty());
  }
  EXPECT_EQ(server_->ActiveStreams(), 0);
}

TEST_F(ReceiverTest, OverlappingSessionsShareTheActiveCount) {
  auto a = Connect();
  auto b = Connect();
  ASSERT_TRUE(a && b);
  Send(*a, wire::NewHello());
  EXPECT_EQ(Receive(*a).Type, wire::TypeHelloAck);
  Send(*b, wire::NewHello());
  EXPECT_EQ(Receive(*b).Type, wire::TypeHelloAck);
  EXPECT_EQ(server_->ActiveStreams(), 2);

  Send(*a, wire::NewBye());
  ExpectEnd(*a);
  // b leaves without bye: an ordinary end, so no read error is logged.
  ASSERT_TRUE(b->CloseWrite().has_value());
  ExpectEnd(*b);
  EXPECT_EQ(server_->ActiveStreams(), 0);

  const std::string pa = a->LocalAddr();
  const std::string pb = b->LocalAddr();
  EXPECT_EQ(log_.For(pa),
            (std::vector<std::string>{
                "[" + pa + "] control session opened, client=\"WaveTallyCLI/0.1\" (active=1)",
                "[" + pa + "] control session closed (active=1)",
            }));
  EXPECT_EQ(log_.For(pb),
            (std::vector<std::string>{
                "[" + pb + "] control session opened, client=\"WaveTallyCLI/0.1\" (active=2)",
                "[" + pb + "] control session closed (active=0)",
            }));
}

TEST_F(ReceiverTest, AnUnexpectedMessageEndsTheSessionWithAnError) {
  const wire::Message unexpected[] = {wire::NewPong(1, 2), wire::NewHello(),
                                      wire::NewDownloadStream(5), wire::NewError("x", "y")};
  for (const wire::Message& msg : unexpected) {
    SCOPED_TRACE(msg.Type);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, wire::NewHello());
    EXPECT_EQ(Receive(*conn).Type, wire::TypeHelloAck);
    Send(*conn, msg);
    ExpectError(*conn, "unexpected_message", "Unexpected message on control connection");
    ExpectEnd(*conn);
    const std::string p = conn->LocalAddr();
    const auto lines = log_.For(p);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[" + p + "] unexpected control message: " + msg.Type);
    EXPECT_EQ(lines[2], "[" + p + "] control session closed (active=0)");
  }
}

TEST_F(ReceiverTest, AnUnreadableControlMessageIsLoggedWithoutReply) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  Send(*conn, wire::NewHello());
  EXPECT_EQ(Receive(*conn).Type, wire::TypeHelloAck);
  ASSERT_TRUE(conn->Write(Header(wire::MaxFrameSize + 1)).has_value());
  ExpectEnd(*conn);
  const std::string p = conn->LocalAddr();
  const auto lines = log_.For(p);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[" + p +
                          "] control read: wire: frame larger than max allowed: declared 1048577 "
                          "bytes, max is 1048576");
}

// A client that pipelines pings and never reads a pong: once the receiver's
// pong write stops making progress for the write-stall bound, the session
// ends and is logged like any failed write.
TEST_F(ReceiverTest, PingsWhosePongsAreNeverReadEndTheSessionAtTheStallBound) {
  Stop();
  Server::Limits limits;
  limits.write_stall = 200ms;
  Start(limits);
  auto conn = Connect();
  ASSERT_TRUE(conn);
  Send(*conn, wire::NewHello());
  EXPECT_EQ(Receive(*conn).Type, wire::TypeHelloAck);

  // Buffers are left as they are: shrinking this side's after the handshake
  // makes the kernel drop segments, and the window updates in them, which
  // stalls the pings rather than the pongs.
  std::string pings;
  for (int i = 0; i < 1000; ++i)
    pings += Frame(*wire::Encode(wire::NewPing(i, 1)));
  // Writes go on until the receiver stops reading; they fail once it has
  // given up and closed. The deadline only keeps a broken receiver from
  // hanging the test. Under Wine every ping costs the receiver some 100 us,
  // and the buffers take megabytes of pongs before the writes block.
  const auto limit = testing::Emulator().empty() ? 20s : 100s;
  conn->SetWriteDeadline(net::Conn::Clock::now() + limit);
  auto written = conn->Write(pings);
  while (written)
    written = conn->Write(pings);
  EXPECT_FALSE(base::Is(written.error(), base::ErrorKind::Timeout)) << written.error().text();

  const std::string p = conn->LocalAddr();
  const auto lines = log_.WaitFor(p, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[" + p + "] write pong: wire: write frame: write tcp " + conn->RemoteAddr() +
                          "->" + p + ": i/o timeout");
  EXPECT_EQ(lines[2], "[" + p + "] control session closed (active=0)");
}

}  // namespace
}  // namespace wavetally::server
