// Readiness that must never go missing, nor linger: every connection of a
// burst is accepted, a socket whose data is all read is not readable, a write
// that waited for room ends once the peer reads, two threads waiting on one
// socket each see their own event, and a write that waits after the peer's
// end learns of the peer's reset. A lost wake-up shows as a call still
// blocked after seconds.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "conn_pair.hpp"
#include "support/raw_socket.hpp"
#include "support/wait_until.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

// A generous bound: only a way out of a hang.
constexpr auto kStuck = 10s;

// More than the buffers take once full: a write of it waits.
const std::string kBlock(1 << 20, 'x');

// Writes until the send buffers are full: a write that waited for room and
// came back without any.
void FillUntilFull(Conn& conn) {
  const std::string block(1 << 16, 'x');
  for (int i = 0; i < 100'000; ++i) {
    auto written = conn.WriteSome(block, In(20ms));
    ASSERT_TRUE(written.has_value()) << written.error().text();
    if (*written < block.size()) return;
  }
  FAIL() << "the buffers never filled";
}

// Reads whatever comes until `stop` is set or the stream ends.
std::size_t Drain(Conn& conn, const std::atomic<bool>& stop) {
  std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  while (!stop.load()) {
    auto ready = conn.WaitReadable(In(20ms));
    if (!ready) break;
    if (!*ready) continue;
    auto n = conn.Read(buf);
    if (!n) break;
    total += *n;
  }
  return total;
}

// Waits for a call running on another thread; when it is stuck, `unstick`
// ends it so the test can report instead of hanging.
template <typename T, typename Unstick>
T Finished(std::future<T>& call, const char* what, Unstick unstick) {
  if (call.wait_for(kStuck) != std::future_status::ready) {
    ADD_FAILURE() << what << ": still blocked after " << kStuck.count() << " s";
    unstick();
  }
  return call.get();
}

TEST(Listener, SeesEveryConnectionOfABurstPromptly) {
  constexpr int kRounds = 5;
  constexpr int kBurst = 32;
  auto listener = Listener::Listen(0);
  ASSERT_TRUE(listener.has_value()) << listener.error().text();
  const std::string address = "127.0.0.1:" + std::to_string((*listener)->Port());
  std::atomic<int> accepted{0};
  std::thread acceptor([&] {
    std::vector<std::unique_ptr<Conn>> kept;
    while (accepted.load() < kRounds * kBurst) {
      auto conn = (*listener)->Accept();
      if (!conn) return;  // closed by a failing test
      kept.push_back(std::move(*conn));
      accepted.fetch_add(1);
    }
  });
  std::vector<std::unique_ptr<Conn>> clients;
  for (int round = 1; round <= kRounds; ++round) {
    for (int i = 0; i < kBurst; ++i) {
      auto c = Dial(address, 5s);
      ASSERT_TRUE(c.has_value()) << c.error().text();
      clients.push_back(std::move(*c));
    }
    const bool all = testing::WaitUntil([&] { return accepted.load() == round * kBurst; }, kStuck);
    EXPECT_TRUE(all) << "round " << round << ": accepted " << accepted.load() << " of "
                     << round * kBurst;
    if (!all) break;
  }
  (void)(*listener)->Close();  // ends an Accept still waiting
  acceptor.join();
}

TEST(Conn, NothingToReadOnceAllThatCameIsRead) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  pair.client->SetReadDeadline(In(kStuck));
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(pair.server->Write("abc").has_value());
    auto arrived = pair.client->WaitReadable(In(kStuck));
    ASSERT_TRUE(arrived.has_value()) << arrived.error().text();
    EXPECT_TRUE(*arrived);
    char buf[3];
    std::size_t got = 0;
    while (got < sizeof buf) {
      auto n = pair.client->Read(std::span(buf + got, sizeof buf - got));
      ASSERT_TRUE(n.has_value()) << n.error().text();
      got += *n;
    }
    auto more = pair.client->WaitReadable(In(30ms));
    ASSERT_TRUE(more.has_value()) << more.error().text();
    EXPECT_FALSE(*more) << "round " << round;
  }
}

TEST(Conn, AWriteThatWaitedForRoomEndsOnceThePeerReads) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  FillUntilFull(*pair.server);
  auto write = std::async(std::launch::async, [&] { return pair.server->Write(kBlock); });
  ASSERT_EQ(write.wait_for(100ms), std::future_status::timeout) << "the buffers had room";
  std::atomic<bool> stop{false};
  std::thread reader([&] { (void)Drain(*pair.client, stop); });
  const auto written = Finished(write, "the write", [&] { pair.server->Abort(); });
  stop.store(true);
  reader.join();
  EXPECT_TRUE(written.has_value()) << written.error().text();
}

TEST(Conn, AReadAndAWriteWaitingOnOneSocketEachSeeTheirEvent) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  // More than any buffer grows to while nobody reads (Linux tunes its
  // buffers up to a few MiB), so the write is still waiting when the read
  // starts.
  const std::string more_than_the_buffers(32 << 20, 'x');
  for (int round = 0; round < 10; ++round) {
    FillUntilFull(*pair.server);
    auto write =
        std::async(std::launch::async, [&] { return pair.server->Write(more_than_the_buffers); });
    ASSERT_EQ(write.wait_for(100ms), std::future_status::timeout) << "the buffers had room";
    auto read = std::async(std::launch::async, [&] {
      char byte = 0;
      return pair.server->Read(std::span(&byte, 1));
    });
    ASSERT_EQ(read.wait_for(50ms), std::future_status::timeout) << "nothing was sent";

    ASSERT_TRUE(pair.client->Write("x").has_value());
    const auto got = Finished(read, "the read", [&] { pair.server->Abort(); });
    ASSERT_TRUE(got.has_value()) << got.error().text();
    EXPECT_EQ(*got, 1u);
    ASSERT_EQ(write.wait_for(0ms), std::future_status::timeout) << "the buffers had room";

    std::atomic<bool> stop{false};
    std::thread reader([&] { (void)Drain(*pair.client, stop); });
    const auto written = Finished(write, "the write", [&] { pair.server->Abort(); });
    stop.store(true);
    reader.join();
    ASSERT_TRUE(written.has_value()) << written.error().text();
  }
}

TEST(Conn, AWriteWaitingAfterThePeersEndLearnsOfItsReset) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  FillUntilFull(*pair.server);
  auto write = std::async(std::launch::async, [&] {
    for (;;) {
      if (auto w = pair.server->Write(kBlock); !w) return w;
    }
  });
  ASSERT_EQ(write.wait_for(100ms), std::future_status::timeout) << "the buffers had room";
  ASSERT_TRUE(pair.client->CloseWrite().has_value());
  std::this_thread::sleep_for(100ms);  // the waiting write sees the end first
  testing::ResetOnClose(pair.client->fd());
  ASSERT_TRUE(pair.client->Close().has_value());
  const auto written = Finished(write, "the write", [&] { pair.server->Abort(); });
  ASSERT_FALSE(written.has_value());
  EXPECT_FALSE(base::Is(written.error(), base::ErrorKind::Closed)) << written.error().text();
}

}  // namespace
}  // namespace wavetally::net
