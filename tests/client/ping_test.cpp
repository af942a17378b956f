// The ping phase against a scripted receiver: what goes over the wire, every
// way the receiver can fail it, cancellation and the progress lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "base/stop.hpp"
#include "client/phases.hpp"
#include "client/scripted_receiver.hpp"
#include "support/causes.hpp"

namespace wavetally::client {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::StartsWith;

std::uint64_t UnixNanosNow() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// What a well-behaved receiver saw on the control connection: every message
// in order, then the error of the read that ended it ("EOF" for a clean end).
struct Transcript {
  std::vector<wire::Message> messages;
  std::string ending;

  std::vector<std::string> Types() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
      out.push_back(m.Type);
    return out;
  }
};

// Answers as a receiver does: hello_ack, a pong per ping, nothing to bye; the
// version and ts_ns it sends back are ones the client must not look at.
void PlayReceiver(Peer& peer, Transcript& seen, std::string agent = "Scripted/9") {
  for (;;) {
    auto msg = peer.Read();
    if (!msg) {
      seen.ending = msg.error().text();
      return;
    }
    seen.messages.push_back(*msg);
    if (msg->Type == wire::TypeHello) {
      wire::Message ack = wire::NewHelloAck();
      ack.HelloAck->Server = agent;
      ack.HelloAck->V = 7;
      peer.Send(ack);
    } else if (msg->Type == wire::TypePing) {
      peer.Send(wire::NewPong(msg->Ping->Seq, 0));
    }
  }
}

TEST(PingPhase, SendsHelloNumberedPingsAndByeAndReducesTheRoundTrips) {
  Transcript seen;
  ScriptedReceiver rx([&](Peer& peer) { PlayReceiver(peer, seen); });
  Config cfg = rx.ClientConfig();
  cfg.PingCount = 4;
  cfg.PingIntervalMs = -1;  // no pause

  const std::uint64_t before = UnixNanosNow();
  auto out = controlAndPing({}, cfg);
  const std::uint64_t after = UnixNanosNow();
  rx.Finish();

  ASSERT_TRUE(out.has_value()) << out.error().text();
  EXPECT_EQ(out->ServerAgent, "Scripted/9");
  EXPECT_GT(out->MedianMs, 0.0);
  EXPECT_LT(out->MedianMs, 5000.0);
  EXPECT_GE(out->JitterMs, 0.0);

  EXPECT_EQ(seen.Types(),
            (std::vector<std::string>{"hello", "ping", "ping", "ping", "ping", "bye"}));
  EXPECT_EQ(seen.ending, "EOF");
  EXPECT_EQ(seen.messages[0].Hello, (wire::HelloPayload{"WaveTallyCLI/0.1", 1}));
  std::uint64_t last_ts = before;
  for (std::int64_t i = 0; i < 4; ++i) {
    const auto& ping = seen.messages[static_cast<std::size_t>(i) + 1].Ping;
    ASSERT_TRUE(ping.has_value());
    EXPECT_EQ(ping->Seq, i);
    EXPECT_GE(ping->TsNs, last_ts) << "ping " << i;
    EXPECT_LE(ping->TsNs, after) << "ping " << i;
    last_ts = ping->TsNs;
  }
  EXPECT_EQ(rx.Accepted(), 1);
}

TEST(PingPhase, ZeroOrOnePingNeedsNoPauseAndGivesZeroJitter) {
  for (const std::int64_t count : {0, 1}) {
    Transcript seen;
    ScriptedReceiver rx([&](Peer& peer) { PlayReceiver(peer, seen, ""); });
    Config cfg = rx.ClientConfig();
    cfg.PingCount = count;
    cfg.PingIntervalMs = 60'000;  // a pause would hold the test for a minute

    auto out = controlAndPing({}, cfg);
    rx.Finish();
    ASSERT_TRUE(out.has_value()) << out.error().text();
    EXPECT_EQ(out->ServerAgent, "");
    EXPECT_EQ(out->JitterMs, 0.0);
    if (count == 0) {
      EXPECT_EQ(out->MedianMs, 0.0);
      EXPECT_EQ(seen.Types(), (std::vector<std::string>{"hello", "bye"}));
    } else {
      EXPECT_GT(out->MedianMs, 0.0);
      EXPECT_EQ(seen.Types(), (std::vector<std::string>{"hello", "ping", "bye"}));
    }
    EXPECT_EQ(seen.ending, "EOF");
  }
}

class PingFailureTest : public ::testing::Test {
 protected:
  struct Row {
    std::string name;
    std::int64_t pings;
    std::int64_t interval_ms;
    ScriptedReceiver::Script script;
    ::testing::Matcher<std::string> error;
  };

  // The closed-connection error of a read or write that the watcher cut off.
  static ::testing::Matcher<std::string> Cut(const std::string& step, const std::string& op) {
    return AllOf(StartsWith(step + ": " + op + " tcp 127.0.0.1:"),
                 EndsWith(": use of closed network connection"));
  }

  base::StopSource stop_;
};

TEST_F(PingFailureTest, EachFailureEndsThePhaseWithItsOwnError) {
  const std::vector<Row> rows = {
      {"receiver closes after hello", 3, 0,
       [](Peer& p) {
         (void)p.Read();  // hello
       },
       "read hello_ack: EOF"},
      {"cancelled while waiting for hello_ack", 3, 0,
       [this](Peer& p) {
         (void)p.Read();  // hello
         stop_.RequestStop();
       },
       Cut("read hello_ack", "read")},
      {"hello refused with an error", 3, 0,
       [](Peer& p) {
         (void)p.Read();  // hello
         p.Send(
             wire::NewError("version_mismatch", "Receiver speaks protocol v1, client speaks v1"));
       },
       "server error: Receiver speaks protocol v1, client speaks v1 (version_mismatch)"},
      {"hello refused with a megabyte of error", 3, 0,
       [](Peer& p) {
         (void)p.Read();  // hello
         p.Send(wire::NewError(std::string(2000, 'c'), std::string(1'000'000, 'm')));
       },
       "server error: " + std::string(1024, 'm') + "... (1000000 bytes) (" +
           std::string(1024, 'c') + "... (2000 bytes))"},
      {"hello answered with another type", 3, 0,
       [](Peer& p) {
         (void)p.Read();  // hello
         p.Send(wire::NewPong(0, 0));
       },
       "expected hello_ack, got pong"},
      {"pong with the wrong seq", 5, 0,
       [](Peer& p) {
         p.Handshake();
         p.EchoPings(4);
         (void)p.Read();  // the next ping
         p.Send(wire::NewPong(5, 0));
       },
       "pong seq mismatch: expected 4, got 5"},
      {"error during the series", 3, 0,
       [](Peer& p) {
         p.Handshake();
         p.EchoPings(1);
         (void)p.Read();  // the next ping
         p.Send(wire::NewError("unexpected_message", "Unexpected message on control connection"));
       },
       "server error during ping: Unexpected message on control connection"},
      {"another type during the series", 3, 0,
       [](Peer& p) {
         p.Handshake();
         (void)p.Read();  // ping
         p.Send(wire::NewReady());
       },
       "expected pong, got ready"},
      {"receiver closes right after hello_ack", 3, 0, [](Peer& p) { p.Handshake(); },
       AnyOf(StartsWith("send ping 0: "), StartsWith("read pong 0: "))},
      {"receiver closes after reading ping 0", 3, 0,
       [](Peer& p) {
         p.Handshake();
         (void)p.Read();  // ping
       },
       "read pong 0: EOF"},
      {"receiver resets during the pause", 3, 300,
       [](Peer& p) {
         p.Handshake();
         p.EchoPings(1);
         std::this_thread::sleep_for(50ms);
         p.Reset();
       },
       AllOf(StartsWith("send ping 1: wire: write frame: write tcp 127.0.0.1:"),
             EndsWith(": " + testing::CauseText(testing::Cause::ConnectionReset)))},
      {"cancelled while waiting for a pong", 3, 0,
       [this](Peer& p) {
         p.Handshake();
         p.EchoPings(1);
         (void)p.Read();  // the next ping
         stop_.RequestStop();
       },
       Cut("read pong 1", "read")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stop_ = base::StopSource();
    ScriptedReceiver rx(row.script);
    Config cfg = rx.ClientConfig();
    cfg.PingCount = row.pings;
    cfg.PingIntervalMs = row.interval_ms;
    auto out = controlAndPing(stop_.Token(), cfg);
    rx.Finish();
    ASSERT_FALSE(out.has_value());
    EXPECT_THAT(out.error().text(), row.error);
  }
}

TEST(PingPhase, CancellationDuringThePauseFailsWithContextCanceledAndSendsNoBye) {
  Transcript seen;
  ScriptedReceiver rx([&](Peer& peer) { PlayReceiver(peer, seen); });
  Config cfg = rx.ClientConfig();
  cfg.PingCount = 3;
  cfg.PingIntervalMs = 5'000;
  cfg.Verbose = true;
  ProgressCapture progress;
  base::StopSource stop;

  auto running = std::async(std::launch::async, [&] { return controlAndPing(stop.Token(), cfg); });
  ASSERT_TRUE(progress.WaitFor(1));  // the first ping is done; the pause has begun
  std::this_thread::sleep_for(50ms);
  stop.RequestStop();
  ASSERT_EQ(running.wait_for(3s), std::future_status::ready) << "the pause ignored cancellation";
  auto out = running.get();
  rx.Finish();

  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().text(), "context canceled");
  EXPECT_TRUE(base::Is(out.error(), base::ErrorKind::Canceled));
  EXPECT_EQ(seen.Types(), (std::vector<std::string>{"hello", "ping"}));
  EXPECT_EQ(seen.ending, "EOF");
  EXPECT_EQ(progress.Writes().size(), 1u);
}

TEST(PingPhase, VerboseModeWritesOneLinePerPingAndNothingElse) {
  ScriptedReceiver rx([](Peer& peer) {
    Transcript seen;
    PlayReceiver(peer, seen);
  });
  Config cfg = rx.ClientConfig();
  cfg.PingCount = 3;
  cfg.Verbose = true;
  ProgressCapture progress;

  auto out = controlAndPing({}, cfg);
  ASSERT_TRUE(out.has_value()) << out.error().text();
  const std::vector<std::string> lines = progress.Writes();
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> printed;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string head = fmt::format("  ping {}/3: ", i + 1);
    ASSERT_THAT(lines[i], AllOf(StartsWith(head), EndsWith(" ms\n")));
    printed.push_back(lines[i].substr(head.size(), lines[i].size() - head.size() - 4));
    EXPECT_TRUE(IsTwoDecimals(printed.back())) << lines[i];
  }
  // The median of three is one of them, and is printed the same way.
  EXPECT_THAT(printed, ::testing::Contains(fmt::format("{:.2f}", out->MedianMs)));

  cfg.Verbose = false;
  ASSERT_TRUE(controlAndPing({}, cfg).has_value());
  EXPECT_EQ(progress.Writes().size(), 3u);
}

}  // namespace
}  // namespace wavetally::client
