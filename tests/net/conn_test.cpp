#include "net/conn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "base/stop.hpp"
#include "conn_pair.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;
using base::ErrorKind;

std::string ReadSome(Conn& conn) {
  char buf[256];
  auto n = conn.Read(buf);
  EXPECT_TRUE(n.has_value()) << n.error().text();
  return n ? std::string(buf, *n) : std::string();
}

class ConnTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    pair_ = MakePair(GetParam());
    if (!pair_.client) GTEST_SKIP() << "no loopback for " << GetParam();
    pair_.client->SetReadDeadline(In(10s));
    pair_.server->SetReadDeadline(In(10s));
  }
  Conn& client() { return *pair_.client; }
  Conn& server() { return *pair_.server; }
  ConnPair pair_;
};

INSTANTIATE_TEST_SUITE_P(Loopback, ConnTest, ::testing::Values("127.0.0.1", "::1"));

TEST_P(ConnTest, AddressesOptionsAndRoundTrip) {
  // The dual-stack listener sees an IPv4 client as plain IPv4, not ::ffff:.
  const std::string prefix = GetParam() == "::1" ? "[::1]:" : "127.0.0.1:";
  EXPECT_TRUE(client().LocalAddr().starts_with(prefix)) << client().LocalAddr();
  EXPECT_EQ(server().RemoteAddr(), client().LocalAddr());
  EXPECT_EQ(server().LocalAddr(), client().RemoteAddr());

  for (Conn* c : {&client(), &server()}) {
    EXPECT_NE(testing::IntOption(c->fd(), testing::kNoDelay).value_or(0), 0);
    EXPECT_NE(testing::IntOption(c->fd(), testing::kKeepAlive).value_or(0), 0);
    // Where the system tells them. A client probes faster, and gives up
    // sooner, to notice a vanished receiver.
    if (const auto timings = testing::KeepAliveTimings(c->fd())) {
      EXPECT_EQ(timings->idle_seconds, 15);
      EXPECT_EQ(timings->interval_seconds, c == &client() ? 5 : 15);
      if (c == &client()) {
        EXPECT_EQ(timings->probes, 3);
      }
    }
  }

  ASSERT_TRUE(client().Write("hello").has_value());
  EXPECT_EQ(ReadSome(server()), "hello");
  ASSERT_TRUE(server().Write("back").has_value());
  EXPECT_EQ(ReadSome(client()), "back");
}

TEST_P(ConnTest, HalfCloseGivesEndOfStreamAndKeepsTheOtherDirection) {
  ASSERT_TRUE(client().Write("last").has_value());
  ASSERT_TRUE(client().CloseWrite().has_value());
  EXPECT_EQ(ReadSome(server()), "last");
  char buf[16];
  const auto end = server().Read(buf);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error().text(), "EOF");
  EXPECT_EQ(end.error().kind(), ErrorKind::EndOfStream);

  ASSERT_TRUE(server().Write("reply").has_value());
  EXPECT_EQ(ReadSome(client()), "reply");
}

TEST_P(ConnTest, ExpiredDeadlineFailsAtOnceAndConsumesNothing) {
  ASSERT_TRUE(client().Write("abc").has_value());
  std::this_thread::sleep_for(20ms);  // let the bytes arrive
  server().SetReadDeadline(Conn::Clock::now() - 1ms);
  char buf[8];
  const auto r = server().Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "read tcp " + server().LocalAddr() + "->" + server().RemoteAddr() + ": i/o timeout");
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::Timeout));

  server().SetReadDeadline(Conn::NoDeadline);
  EXPECT_EQ(ReadSome(server()), "abc");
}

TEST_P(ConnTest, ReadWaitsUntilItsDeadline) {
  const auto start = Conn::Clock::now();
  server().SetReadDeadline(start + 50ms);
  char buf[8];
  const auto r = server().Read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::Timeout));
  EXPECT_GE(Conn::Clock::now() - start, 50ms);
}

TEST_P(ConnTest, AbortFromAnotherThreadEndsBlockedReadAsClosed) {
  server().SetReadDeadline(Conn::NoDeadline);
  auto blocked = std::async(std::launch::async, [&] {
    char buf[8];
    return server().Read(buf);
  });
  std::this_thread::sleep_for(20ms);
  server().Abort();
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  const auto r = blocked.get();
  ASSERT_FALSE(r.has_value());
  // Closed, not end-of-stream: a cancelled transfer must not look finished.
  EXPECT_TRUE(base::Is(r.error(), ErrorKind::Closed)) << r.error().text();
  EXPECT_FALSE(base::Is(r.error(), ErrorKind::EndOfStream));
  EXPECT_TRUE(r.error().text().ends_with(": use of closed network connection"));
  EXPECT_TRUE(server().Close().has_value());
  EXPECT_TRUE(server().Close().has_value());  // idempotent
}

TEST_P(ConnTest, AbortEndsBlockedWriteAndStallLimitEndsAStuckOne) {
  // The client never reads: the server's sends fill the buffers and block.
  const std::string block(1 << 20, 'x');
  auto blocked = std::async(std::launch::async, [&] {
    for (;;) {
      if (auto w = server().Write(block); !w) return w;
    }
  });
  std::this_thread::sleep_for(50ms);
  server().Abort();
  ASSERT_EQ(blocked.wait_for(10s), std::future_status::ready);
  const auto aborted = blocked.get();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_TRUE(base::Is(aborted.error(), ErrorKind::Closed)) << aborted.error().text();

  auto fresh = MakePair(GetParam());
  ASSERT_TRUE(fresh.server);
  fresh.server->SetWriteStallTimeout(100ms);
  base::Result<void> stuck;
  for (int i = 0; i < 1000 && stuck; ++i)
    stuck = fresh.server->Write(block);
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().text(), "write tcp " + fresh.server->LocalAddr() + "->" +
                                      fresh.server->RemoteAddr() + ": i/o timeout");
}

// The abort that a stop request runs on another thread as the owner closes:
// Close waits for it to finish, and always comes back.
TEST(ConnAbort, AStopRacingCloseNeverHangsIt) {
  for (int i = 0; i < 200; ++i) {
    ConnPair pair = MakePair("127.0.0.1");
    ASSERT_TRUE(pair.client);
    base::StopSource stop;
    pair.client->AbortOnStop(stop.Token());
    std::atomic<bool> started{false};
    std::thread stopper([&] {
      started.store(true);
      stop.RequestStop();
    });
    while (!started.load())
      std::this_thread::yield();
    EXPECT_TRUE(pair.client->Close().has_value());
    stopper.join();
  }
}

TEST_P(ConnTest, WriteToAClosedPeerReportsTheSystemError) {
  pair_.client.reset();
  base::Result<void> w;
  for (int i = 0; i < 100 && w; ++i) {
    w = server().Write(std::string(65536, 'x'));
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(w.has_value());
  const std::string prefix = "write tcp " + server().LocalAddr() + "->" + server().RemoteAddr();
  EXPECT_TRUE(w.error().text().starts_with(prefix + ": ")) << w.error().text();
  EXPECT_TRUE(base::Is(w.error(), base::ErrorKind::BrokenPipe) ||
              base::Is(w.error(), base::ErrorKind::Reset))
      << w.error().text();
}

}  // namespace
}  // namespace wavetally::net
