// Opening client connections: the address formed from the settings, the
// errors, the connect time-out, cancellation, and the options set.
#include "net/dial.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "base/stop.hpp"
#include "client/connect.hpp"
#include "client/scripted_receiver.hpp"
#include "support/causes.hpp"
#include "support/emulator.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::client {
namespace {

using ::testing::StartsWith;

// A port on 127.0.0.1 that refuses connections for as long as this lives:
// bound but not listening, so nobody else can start listening there.
class RefusingPort {
 public:
  RefusingPort() : bound_(testing::BindOnLoopback()) { EXPECT_TRUE(bound_.fd.valid()); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return bound_.port; }

 private:
  testing::LoopbackListener bound_;
};

// A listener on 127.0.0.1 whose accept queue is full and never drained: the
// kernel drops further handshakes, so a connect to it stays in progress.
class StuckListener {
 public:
  StuckListener() : listener_(testing::ListenOnLoopback(0)) {
    EXPECT_TRUE(listener_.fd.valid());
    port_ = listener_.port;
    // A backlog of 0 still holds one finished handshake: take that place.
    auto filler = net::Dial("127.0.0.1:" + std::to_string(port_), std::chrono::seconds(5));
    EXPECT_TRUE(filler.has_value());
    if (filler) filler_ = std::move(*filler);
  }
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;

  std::uint16_t Port() const { return port_; }

 private:
  testing::LoopbackListener listener_;
  std::uint16_t port_ = 0;
  std::unique_ptr<net::Conn> filler_;
};

Config Settings(std::string host, std::uint16_t port, std::chrono::nanoseconds timeout) {
  Config cfg;
  cfg.Host = std::move(host);
  cfg.Port = port;
  cfg.ConnectTimeout = timeout;
  return cfg;
}

TEST(Dial, FailuresNameTheAddressAsFormedFromHostAndPort) {
  if (testing::UnderQemuUser() && testing::SoErrorUntranslated()) {
    GTEST_SKIP() << testing::kSoErrorUntranslated;
  }
  const RefusingPort refusing;
  const std::uint16_t closed = refusing.port();
  const std::string port = std::to_string(closed);
  struct Row {
    std::string host;
    std::string error_start;
  };
  const std::vector<Row> rows = {
      {"127.0.0.1", "could not connect to 127.0.0.1:" + port + ": dial tcp 127.0.0.1:" + port +
                        ": connect: " + testing::CauseText(testing::Cause::ConnectionRefused)},
      // A host with a colon is put in brackets, even one that has them.
      {"fe80::1", "could not connect to [fe80::1]:" + port + ": "},
      {"[::1]", "could not connect to [[::1]]:" + port + ": "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    auto conn = dial({}, Settings(row.host, closed, std::chrono::seconds(2)));
    ASSERT_FALSE(conn.has_value());
    EXPECT_THAT(conn.error().text(), StartsWith(row.error_start));
  }
  EXPECT_EQ(dial({}, Settings("127.0.0.1", closed, {})).error().text(), rows[0].error_start);
}

// The TCP user time-out, where there is one, is checked in
// user_timeout_test.cpp.
TEST(Dial, ConnectsOverIPv4AndIPv6WithNoDelayAndDeadLinkLimits) {
  ScriptedReceiver rx([](Peer& peer) { (void)peer.Read(); });  // hello, or the end
  const std::string port = std::to_string(rx.Port());
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"127.0.0.1", "127.0.0.1:" + port}, {"::1", "[::1]:" + port}};
  for (const auto& [host, remote] : hosts) {
    SCOPED_TRACE(host);
    auto conn = dial({}, Settings(host, rx.Port(), {}));
    if (!conn && host == "::1") continue;  // a host without IPv6 loopback
    ASSERT_TRUE(conn.has_value()) << conn.error().text();
    EXPECT_EQ((*conn)->RemoteAddr(), remote);
    const net::NativeSocket fd = (*conn)->fd();
    EXPECT_EQ(testing::IntOption(fd, testing::kNoDelay), 1);
    EXPECT_EQ(testing::IntOption(fd, testing::kKeepAlive), 1);
    const auto keep_alive = testing::KeepAliveTimings(fd);
    if (!keep_alive && !testing::Emulator().empty()) continue;  // Wine keeps them to itself
    ASSERT_TRUE(keep_alive.has_value());
    EXPECT_EQ(keep_alive->idle_seconds, 15);
    EXPECT_EQ(keep_alive->interval_seconds, 5);
    EXPECT_EQ(keep_alive->probes, 3);
  }
}

TEST(Dial, TheConnectTimeoutBoundsAConnectAndANegativeOneFailsAtOnce) {
  const StuckListener stuck;
  const std::string address = "127.0.0.1:" + std::to_string(stuck.Port());
  const std::string timed_out =
      "could not connect to " + address + ": dial tcp " + address + ": i/o timeout";

  auto bounded = dial({}, Settings("127.0.0.1", stuck.Port(), std::chrono::milliseconds(100)));
  ASSERT_FALSE(bounded.has_value());
  EXPECT_EQ(bounded.error().text(), timed_out);
  EXPECT_TRUE(base::Is(bounded.error(), base::ErrorKind::Timeout));

  // Negative: no attempt is made, even where a receiver would answer.
  ScriptedReceiver rx([](Peer&) {});
  auto negative = dial({}, Settings("127.0.0.1", rx.Port(), std::chrono::nanoseconds(-1)));
  ASSERT_FALSE(negative.has_value());
  EXPECT_EQ(negative.error().text(), "could not connect to 127.0.0.1:" + std::to_string(rx.Port()) +
                                         ": dial tcp 127.0.0.1:" + std::to_string(rx.Port()) +
                                         ": i/o timeout");
  EXPECT_TRUE(base::Is(negative.error(), base::ErrorKind::Timeout));
  rx.Finish();
  EXPECT_EQ(rx.Accepted(), 0);
}

TEST(Dial, CancellationAbandonsAConnectInProgress) {
  const StuckListener stuck;
  const std::string address = "127.0.0.1:" + std::to_string(stuck.Port());
  base::StopSource stop;
  // The time-out is only a backstop: it would give a different error.
  auto connecting = std::async(std::launch::async, [&] {
    return dial(stop.Token(), Settings("127.0.0.1", stuck.Port(), std::chrono::seconds(5)));
  });
  std::this_thread::sleep_for(100ms);
  stop.RequestStop();
  auto conn = connecting.get();
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().text(), "could not connect to " + address + ": dial tcp " + address +
                                     ": operation was canceled");
  EXPECT_TRUE(base::Is(conn.error(), base::ErrorKind::Canceled));
}

}  // namespace
}  // namespace wavetally::client
