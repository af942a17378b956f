// The receiver's lifecycle and the dispatch on the opening message.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "receiver_fixture.hpp"
#include "support/causes.hpp"
#include "support/memory_stream.hpp"

namespace wavetally::server {
namespace {

TEST_F(ReceiverTest, TypesThatMayNotOpenAConnectionAreAnsweredWithAnError) {
  const wire::Message openings[] = {
      wire::NewHelloAck(),       wire::NewPing(1, 2),      wire::NewPong(1, 2), wire::NewReady(),
      wire::NewUploadDone(1, 2), wire::NewError("c", "m"), wire::NewBye(),
  };
  for (const wire::Message& opening : openings) {
    SCOPED_TRACE(opening.Type);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, opening);
    ExpectError(*conn, "unexpected_open",
                "Expected hello, download_stream or upload_stream as first message");
    ExpectEnd(*conn);
    EXPECT_EQ(log_.For(conn->LocalAddr()),
              std::vector<std::string>{"[" + conn->LocalAddr() +
                                       "] unexpected opening message type: " + opening.Type});
  }
  EXPECT_EQ(server_->ActiveStreams(), 0);
}

TEST_F(ReceiverTest, UnreadableOpeningsAreLoggedAndClosedWithoutReply) {
  const std::string unreadable[] = {
      Frame(R"({"type":"launch"})"),   // not a protocol type
      Frame(R"({"type":"hello",)"),    // broken JSON
      Frame(""),                       // an empty frame
      Header(wire::MaxFrameSize + 1),  // oversized: refused before any payload
      Header(0xFFFFFFFF),
      Header(10) + "12345",    // the stream ends inside the payload
      std::string("\0\0", 2),  // and inside the header
  };
  for (const std::string& bytes : unreadable) {
    auto conn = Connect();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(bytes).has_value());
    ASSERT_TRUE(conn->CloseWrite().has_value());
    ExpectEnd(*conn);
    // The receiver's error is what the frame reader makes of the same bytes.
    testing::MemoryStream same(bytes);
    const auto expected = wire::ReadMessage(same);
    ASSERT_FALSE(expected.has_value());
    EXPECT_EQ(
        log_.For(conn->LocalAddr()),
        std::vector<std::string>{"[" + conn->LocalAddr() +
                                 "] failed to read opening frame: " + expected.error().text()});
  }
}

TEST_F(ReceiverTest, APeerThatSimplyGoesAwayIsNotLogged) {
  // Nothing at all, and a header whose payload never comes: both plain ends.
  for (const std::string& bytes : {std::string(), Header(10)}) {
    auto conn = Connect();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->Write(bytes).has_value());
    ASSERT_TRUE(conn->CloseWrite().has_value());
    ExpectEnd(*conn);  // the receiver logs before it closes
    EXPECT_TRUE(log_.For(conn->LocalAddr()).empty());
  }
}

TEST_F(ReceiverTest, ASilentPeerIsDroppedAtTheOpeningDeadline) {
  Stop();
  Server::Limits limits;
  limits.opening_deadline = 200ms;
  Start(limits);
  auto conn = Connect();
  ASSERT_TRUE(conn);
  const auto start = net::Conn::Clock::now();
  ExpectEnd(*conn);
  EXPECT_GE(net::Conn::Clock::now() - start, 190ms);
  EXPECT_EQ(log_.For(conn->LocalAddr()),
            std::vector<std::string>{
                "[" + conn->LocalAddr() + "] failed to read opening frame: read tcp " +
                conn->RemoteAddr() + "->" + conn->LocalAddr() + ": i/o timeout"});
}

TEST_F(ReceiverTest, StopEndsServeWhileClientsStayConnected) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  Send(*conn, wire::NewHello());
  EXPECT_EQ(Receive(*conn).Type, wire::TypeHelloAck);

  Stop();  // Serve returns success promptly
  EXPECT_EQ(server_->Port(), 0);
  auto refused = net::Dial("127.0.0.1:" + std::to_string(port_), 5s);
  EXPECT_FALSE(refused.has_value());

  // The session that was handed out runs on.
  Send(*conn, wire::NewPing(1, 42));
  const wire::Message pong = Receive(*conn);
  ASSERT_TRUE(pong.Pong.has_value());
  EXPECT_EQ(pong.Pong->TsNs, 42u);
  EXPECT_EQ(server_->ActiveStreams(), 1);
  Send(*conn, wire::NewBye());
  ExpectEnd(*conn);
}

TEST_F(ReceiverTest, CloseTwice) {
  EXPECT_TRUE(server_->Close().has_value());
  EXPECT_TRUE(server_->Close().has_value());
  ASSERT_EQ(serving_.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(serving_.get().has_value());
  stop_.reset();
  EXPECT_EQ(server_->Port(), 0);
}

TEST_F(ReceiverTest, APortAlreadyInUseIsRefused) {
  auto second = Server::New(port_);
  ASSERT_FALSE(second.has_value());
  const std::string p = std::to_string(port_);
  EXPECT_THAT(second.error().text(),
              testing::TextWithCause("server: listen :" + p + ": listen tcp :" + p + ": bind: ",
                                     testing::Cause::AddressInUse, ""));
}

TEST_F(ReceiverTest, AThreadThatCannotStartDropsOnlyItsConnection) {
  Stop();
  Server::Limits limits;
  // The whole address space, which no system can map, 32-bit ones included.
  limits.task_stack = std::numeric_limits<std::size_t>::max() & ~std::size_t{0xFFFF};
  Start(limits);
  auto conn = Connect();
  ASSERT_TRUE(conn);
  const auto lines = log_.WaitFor(conn->LocalAddr(), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("[" + conn->LocalAddr() + "] start connection task: "))
      << lines[0];
  ExpectEnd(*conn);
  // The receiver goes on accepting.
  EXPECT_TRUE(Connect() != nullptr);
}

}  // namespace
}  // namespace wavetally::server
