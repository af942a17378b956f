// Download and upload streams: exact byte counts, odd durations, early
// leavers, the safety valve and stalled readers.
#include <gtest/gtest.h>

#include <limits>

#include "receiver_fixture.hpp"
#include "support/causes.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::server {
namespace {

constexpr std::int64_t kChunk = 65536;
constexpr auto kMaxMs = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinMs = std::numeric_limits<std::int64_t>::min();

// Reads raw bytes until the receiver closes; returns the count.
std::int64_t Drain(net::Conn& conn) {
  std::vector<char> buf(1 << 17);
  std::int64_t total = 0;
  for (;;) {
    auto n = conn.Read(buf);
    if (!n) {
      EXPECT_TRUE(base::Is(n.error(), base::ErrorKind::EndOfStream)) << n.error().text();
      return total;
    }
    total += static_cast<std::int64_t>(*n);
  }
}

TEST_F(ReceiverTest, DownloadSendsWholeChunksForItsDuration) {
  for (const std::int64_t ms : {std::int64_t{300}, std::int64_t{0}, std::int64_t{-5}, kMinMs}) {
    SCOPED_TRACE(ms);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, wire::NewDownloadStream(ms));
    EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
    const auto start = net::Conn::Clock::now();
    const std::int64_t received = Drain(*conn);
    if (ms > 0) {
      EXPECT_GE(net::Conn::Clock::now() - start, std::chrono::milliseconds(ms - 50));
      EXPECT_GT(received, 0);
    } else {
      EXPECT_EQ(received, 0);
    }
    EXPECT_EQ(received % kChunk, 0);
    const std::string p = conn->LocalAddr();
    EXPECT_EQ(
        log_.For(p),
        (std::vector<std::string>{
            "[" + p + "] download stream start, duration=" + std::to_string(ms) + "ms (active=1)",
            "[" + p + "] download stream done, sent " + std::to_string(received) + " bytes",
        }));
  }
  EXPECT_EQ(server_->ActiveStreams(), 0);
}

// A huge duration must not wrap the end time into the past: the stream runs
// until the client leaves, which the receiver logs as a stopped write.
TEST_F(ReceiverTest, DownloadClientThatLeavesEarly) {
  for (const std::int64_t ms : {std::int64_t{60'000}, kMaxMs}) {
    SCOPED_TRACE(ms);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, wire::NewDownloadStream(ms));
    EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
    char buf[4096];
    ASSERT_TRUE(conn->Read(buf).has_value());
    const std::string p = conn->LocalAddr();
    const std::string server_side = conn->RemoteAddr();
    conn.reset();

    const auto lines = log_.WaitFor(p, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[" + p + "] download stream start, duration=" + std::to_string(ms) +
                            "ms (active=1)");
    const std::string stopped = "[" + p +
                                "] download write stopped: wire: write raw chunk: write tcp " +
                                server_side + "->" + p + ": ";
    EXPECT_TRUE(lines[1] == stopped + testing::CauseText(testing::Cause::BrokenPipe) ||
                lines[1] == stopped + testing::CauseText(testing::Cause::ConnectionReset))
        << lines[1];
    EXPECT_TRUE(testing::WaitUntil([&] { return server_->ActiveStreams() == 0; }));
  }
}

TEST_F(ReceiverTest, DownloadToAReaderThatStallsEndsWithATimeOut) {
  Stop();
  Server::Limits limits;
  limits.write_stall = 200ms;
  Start(limits);
  auto conn = Connect();
  ASSERT_TRUE(conn);
  EXPECT_TRUE(testing::SetIntOption(conn->fd(), testing::kReceiveBuffer, 4096));
  Send(*conn, wire::NewDownloadStream(60'000));
  EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
  // Read nothing more, close nothing: the receiver's sends stop making progress.
  const std::string p = conn->LocalAddr();
  const auto lines = log_.WaitFor(p, 2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[" + p + "] download write stopped: wire: write raw chunk: write tcp " +
                          conn->RemoteAddr() + "->" + p + ": i/o timeout");
}

TEST_F(ReceiverTest, UploadCountsEveryByteUntilTheClientEndsItsSide) {
  for (const std::int64_t ms : {std::int64_t{10'000}, kMaxMs}) {
    SCOPED_TRACE(ms);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, wire::NewUploadStream(ms));
    EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
    const std::string block(kChunk, 'u');
    std::int64_t sent = 0;
    for (int i = 0; i < 15; ++i) {
      ASSERT_TRUE(conn->Write(block).has_value());
      sent += kChunk;
    }
    ASSERT_TRUE(conn->Write("odd tail").has_value());
    sent += 8;
    ASSERT_TRUE(conn->CloseWrite().has_value());

    const wire::Message done = Receive(*conn);
    EXPECT_EQ(done.Type, wire::TypeUploadDone);
    ASSERT_TRUE(done.UploadDone.has_value());
    EXPECT_EQ(done.UploadDone->BytesReceived, sent);
    EXPECT_GE(done.UploadDone->DurationMs, 0);
    ExpectEnd(*conn);
    const std::string p = conn->LocalAddr();
    EXPECT_EQ(
        log_.For(p),
        (std::vector<std::string>{
            "[" + p + "] upload stream start, duration=" + std::to_string(ms) + "ms (active=1)",
            "[" + p + "] upload stream done, received " + std::to_string(sent) + " bytes in " +
                std::to_string(done.UploadDone->DurationMs) + "ms",
        }));
  }
}

TEST_F(ReceiverTest, UploadSafetyValveFiresAtTwiceTheDuration) {
  struct Case {
    std::int64_t ms;
    std::string span;  // as the safety-valve line prints it
  };
  for (const Case& c :
       {Case{150, "300"}, Case{0, "0"}, Case{-7, "-14"}, Case{kMinMs, "-9223372036854775808"}}) {
    SCOPED_TRACE(c.ms);
    auto conn = Connect();
    ASSERT_TRUE(conn);
    Send(*conn, wire::NewUploadStream(c.ms));
    EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
    std::int64_t sent = 0;
    if (c.ms > 0) {
      ASSERT_TRUE(conn->Write("early bytes").has_value());
      sent = 11;
    }
    // The client stays silent and keeps its side open.
    const wire::Message done = Receive(*conn);
    ASSERT_TRUE(done.UploadDone.has_value()) << done.Type;
    EXPECT_EQ(done.UploadDone->BytesReceived, sent);
    if (c.ms > 0) {
      EXPECT_GE(done.UploadDone->DurationMs, 2 * c.ms);
    }
    ExpectEnd(*conn);  // the stream is uncounted once its connection closes
    const std::string p = conn->LocalAddr();
    EXPECT_EQ(
        log_.For(p),
        (std::vector<std::string>{
            "[" + p + "] upload stream start, duration=" + std::to_string(c.ms) + "ms (active=1)",
            "[" + p + "] upload safety-valve fired at " + c.span + "ms",
            "[" + p + "] upload stream done, received " + std::to_string(sent) + " bytes in " +
                std::to_string(done.UploadDone->DurationMs) + "ms",
        }));
  }
}

TEST_F(ReceiverTest, UploadReadFailureIsLoggedAndTheCountStillReported) {
  auto conn = Connect();
  ASSERT_TRUE(conn);
  Send(*conn, wire::NewUploadStream(10'000));
  EXPECT_EQ(Receive(*conn).Type, wire::TypeReady);
  if (!conn->UnacknowledgedBytes()) {
    GTEST_SKIP() << "needs the platform's count of unacknowledged bytes to know when the "
                    "receiver has the data";
  }
  ASSERT_TRUE(conn->Write("12345").has_value());
  // Once the receiver's side has acknowledged them, the bytes stay readable
  // there ahead of the reset.
  ASSERT_TRUE(testing::WaitUntil([&] {
    auto unacknowledged = conn->UnacknowledgedBytes();
    return unacknowledged && *unacknowledged == 0;
  }));
  // Linger 0 makes the close send a reset instead of an orderly end.
  testing::ResetOnClose(conn->fd());
  const std::string p = conn->LocalAddr();
  const std::string server_side = conn->RemoteAddr();
  conn.reset();
  const auto lines = log_.WaitFor(p, 4);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "[" + p + "] upload read: read tcp " + server_side + "->" + p + ": " +
                          testing::CauseText(testing::Cause::ConnectionReset));
  const std::string done = "[" + p + "] upload stream done, received 5 bytes in ";
  EXPECT_TRUE(lines[2].starts_with(done) && lines[2].ends_with("ms")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("[" + p + "] write upload_done: wire: write frame: write tcp "))
      << lines[3];
}

}  // namespace
}  // namespace wavetally::server
