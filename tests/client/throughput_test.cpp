// The throughput phases and their streams against a scripted receiver: the
// requests, the counting, every failure of a stream and how a phase gathers
// them, and the verbose header.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.hpp"
#include "client/phases.hpp"
#include "client/scripted_receiver.hpp"
#include "net/address.hpp"
#include "net/socket_calls.hpp"
#include "support/causes.hpp"
#include "support/wait_until.hpp"

namespace wavetally::client {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr std::size_t kChunk = 64 * 1024;

enum class Phase { Download, Upload };

std::string Label(Phase phase) {
  return phase == Phase::Download ? "download" : "upload";
}

base::Result<double> RunPhase(Phase phase, base::StopToken ctx, const Config& cfg) {
  return phase == Phase::Download ? runDownload(std::move(ctx), cfg)
                                  : runUpload(std::move(ctx), cfg);
}

// Serves a stream the way the real receiver does once the request is in.
void ServeStream(Peer& peer, const wire::Message& request, std::size_t download_bytes) {
  peer.Send(wire::NewReady());
  if (request.Type == wire::TypeDownloadStream) {
    peer.SendRaw(download_bytes);
    return;
  }
  const std::int64_t got = peer.Drain();
  peer.Send(wire::NewUploadDone(got, 0));
}

class StreamPhaseTest : public ::testing::TestWithParam<Phase> {
 protected:
  base::StopSource stop_;
};

INSTANTIATE_TEST_SUITE_P(Phases, StreamPhaseTest, ::testing::Values(Phase::Download, Phase::Upload),
                         [](const auto& param_info) { return Label(param_info.param); });

TEST_P(StreamPhaseTest, AFailedRequestFailsThePhaseUnderTheStreamsIndex) {
  const std::string stream0 = Label(GetParam()) + " stream 0: ";
  struct Row {
    std::string name;
    ScriptedReceiver::Script script;
    ::testing::Matcher<std::string> error;
  };
  const std::vector<Row> rows = {
      {"closed instead of ready",
       [](Peer& p) {
         (void)p.Read();  // the request
       },
       stream0 + "read ready: EOF"},
      {"refused with an error",
       [](Peer& p) {
         (void)p.Read();  // the request
         p.Send(wire::NewError("busy", "too many streams"));
       },
       stream0 + "server error: too many streams"},
      // A receiver's words enter the error bounded, however long they are.
      {"refused with a megabyte of text",
       [](Peer& p) {
         (void)p.Read();
         p.Send(wire::NewError("busy", std::string(1000000, 'x')));
       },
       stream0 + "server error: " + std::string(1024, 'x') + "... (1000000 bytes)"},
      {"answered with another type",
       [](Peer& p) {
         (void)p.Read();  // the request
         p.Send(wire::NewPong(1, 2));
       },
       stream0 + "expected ready, got pong"},
      {"cancelled while waiting for ready",
       [this](Peer& p) {
         (void)p.Read();  // the request
         stop_.RequestStop();
       },
       AllOf(StartsWith(stream0 + "read ready: read tcp 127.0.0.1:"),
             EndsWith(": use of closed network connection"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stop_ = base::StopSource();
    ScriptedReceiver rx(row.script);
    Config cfg = rx.ClientConfig();
    cfg.ParallelStreams = 1;
    cfg.TestDuration = 100ms;
    auto rate = RunPhase(GetParam(), stop_.Token(), cfg);
    rx.Finish();
    ASSERT_FALSE(rate.has_value());
    EXPECT_THAT(rate.error().text(), row.error);
  }
}

TEST_P(StreamPhaseTest, OneFailingStreamFailsThePhaseOnlyAfterAllOthersEnded) {
  std::atomic<int> others_done{0};
  ScriptedReceiver rx([&](Peer& peer) {
    auto request = peer.Read();
    if (!request) return;
    if (peer.index() == 0) {
      peer.Send(wire::NewError("busy", "no room"));
      return;
    }
    peer.Send(wire::NewReady());
    if (request->Type == wire::TypeDownloadStream) {
      std::this_thread::sleep_for(300ms);
      peer.SendRaw(kChunk);
      ++others_done;  // before the close that ends the client's stream
    } else {
      (void)peer.Drain();  // the phase ends it
      std::this_thread::sleep_for(100ms);
      ++others_done;  // before the upload_done that ends the client's stream
      peer.Send(wire::NewUploadDone(0, 0));
    }
  });
  Config cfg = rx.ClientConfig();
  cfg.ParallelStreams = 3;
  cfg.TestDuration = 200ms;
  auto rate = RunPhase(GetParam(), {}, cfg);
  EXPECT_EQ(others_done.load(), 2) << "the phase returned before its other streams ended";
  rx.Finish();
  ASSERT_FALSE(rate.has_value());
  EXPECT_THAT(rate.error().text(),
              MatchesRegex(Label(GetParam()) + " stream .: server error: no room"));
  EXPECT_EQ(rx.Accepted(), 3);
}

TEST_P(StreamPhaseTest, RequestsTheDurationInWholeMillisecondsTruncated) {
  struct Row {
    std::chrono::nanoseconds duration;
    std::int64_t requested_ms;
  };
  const std::vector<Row> rows = {{1500us, 1}, {999us, 0}, {0ns, 0}, {120ms, 120}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested_ms);
    std::mutex mu;
    std::vector<wire::Message> requests;
    ScriptedReceiver rx([&](Peer& peer) {
      auto request = peer.Read();
      if (!request) return;
      {
        std::lock_guard lock(mu);
        requests.push_back(*request);
      }
      ServeStream(peer, *request, 0);
    });
    Config cfg = rx.ClientConfig();
    cfg.ParallelStreams = 2;
    cfg.TestDuration = row.duration;
    auto rate = RunPhase(GetParam(), {}, cfg);
    rx.Finish();
    ASSERT_TRUE(rate.has_value()) << rate.error().text();
    const wire::Message expected = GetParam() == Phase::Download
                                       ? wire::NewDownloadStream(row.requested_ms)
                                       : wire::NewUploadStream(row.requested_ms);
    EXPECT_EQ(requests, (std::vector<wire::Message>{expected, expected}));
  }
}

TEST_P(StreamPhaseTest, ZeroStreamsOpenNoConnectionAndGiveRateZero) {
  ScriptedReceiver rx([](Peer&) {});
  Config cfg = rx.ClientConfig();
  cfg.ParallelStreams = 0;
  cfg.TestDuration = 10s;  // nothing may wait for it
  auto rate = RunPhase(GetParam(), {}, cfg);
  ASSERT_TRUE(rate.has_value()) << rate.error().text();
  EXPECT_EQ(*rate, 0.0);
  rx.Finish();
  EXPECT_EQ(rx.Accepted(), 0);
}

TEST_P(StreamPhaseTest, VerboseHeaderRoundsSecondsHalfToEven) {
  const std::string title = GetParam() == Phase::Download ? "Download" : "Upload";
  struct Row {
    std::chrono::nanoseconds duration;
    std::chrono::nanoseconds warmup;
    std::int64_t streams;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {10s, 500ms, 0, "0 streams \u00d7 10s (warm-up 0s)"},
      {1500ms, 2500ms, 0, "0 streams \u00d7 2s (warm-up 2s)"},
      {2500ms, 1500ms, 0, "0 streams \u00d7 2s (warm-up 2s)"},
      {0ns, 3500ms, 0, "0 streams \u00d7 0s (warm-up 4s)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    ProgressCapture progress;
    Config cfg;
    cfg.TestDuration = row.duration;
    cfg.WarmupDuration = row.warmup;
    cfg.ParallelStreams = row.streams;
    cfg.Verbose = true;
    ASSERT_TRUE(RunPhase(GetParam(), {}, cfg).has_value());
    EXPECT_EQ(progress.Writes(),
              (std::vector<std::string>{"\u2192 " + title + " phase: " + row.shown + "\n"}));
  }
  ProgressCapture quiet;
  ASSERT_TRUE(RunPhase(GetParam(), {}, Config{}).has_value());
  EXPECT_TRUE(quiet.Writes().empty());
}

// A clock that only the test moves, for a stream's counter.
std::atomic<std::int64_t> g_fake_ns{0};

ByteCounter::Clock::time_point FakeNow() {
  return ByteCounter::Clock::time_point(std::chrono::nanoseconds(g_fake_ns.load()));
}

// A stream's time to dial and be accepted is no part of the phase: here the
// receiver moves the counter's clock 10 s on before its go-ahead, and every
// byte then comes at that one moment.
TEST_P(StreamPhaseTest, TheCountersClockStartsAtTheGoAhead) {
  g_fake_ns = 0;
  ScriptedReceiver rx([](Peer& peer) {
    auto request = peer.Read();
    if (!request) return;
    g_fake_ns += 10'000'000'000;
    ServeStream(peer, *request, 3 * kChunk);
  });
  const auto counter = NewByteCounter(&FakeNow);
  Config cfg = rx.ClientConfig();
  cfg.TestDuration = 50ms;
  auto done = GetParam() == Phase::Download ? downloadStream({}, *counter, cfg)
                                            : uploadStream({}, *counter, cfg);
  rx.Finish();
  ASSERT_TRUE(done.has_value()) << done.error().text();
  const stats::Stretch all = counter->Summary(0);
  EXPECT_GT(all.Bytes, 0);
  EXPECT_EQ(all.Seconds, 0.0);
}

// A receiver that moves data only at first and then nothing until well past
// the end of the phase: the phase's figure spreads what moved over the whole
// phase, not over the moments in which it moved.
TEST_P(StreamPhaseTest, AStallToTheEndCountsInTheFigure) {
  constexpr auto kPhase = 1s;
  constexpr auto kHeld = 2s;              // after ready, until the receiver ends the stream
  constexpr auto kUploadReading = 200ms;  // after ready, then it stops reading
  constexpr std::size_t kDownloadBytes = 4 * kChunk;
  std::atomic<std::int64_t> read_before_stall{0};
  std::atomic<std::int64_t> received{0};
  ScriptedReceiver rx([&](Peer& peer) {
    auto request = peer.Read();
    if (!request) return;
    peer.Send(wire::NewReady());
    const auto ready = std::chrono::steady_clock::now();
    if (request->Type == wire::TypeDownloadStream) {
      peer.SendRaw(kDownloadBytes);
      std::this_thread::sleep_until(ready + kHeld);
      return;
    }
    std::vector<char> buf(kChunk);
    std::int64_t got = 0;
    while (std::chrono::steady_clock::now() < ready + kUploadReading) {
      auto n = peer.conn().Read(buf);
      if (!n) break;
      got += static_cast<std::int64_t>(*n);
    }
    read_before_stall = got;
    std::this_thread::sleep_until(ready + kHeld);
    got += peer.Drain();
    received = got;
    peer.Send(wire::NewUploadDone(got, 0));
  });
  Config cfg = rx.ClientConfig();
  cfg.ParallelStreams = 1;
  cfg.TestDuration = kPhase;
  auto rate = RunPhase(GetParam(), {}, cfg);
  rx.Finish();
  ASSERT_TRUE(rate.has_value()) << rate.error().text();
  const auto over_phase = [&](std::int64_t bytes) {
    return stats::Mbps(bytes, std::chrono::duration<double>(kPhase).count());
  };
  if (GetParam() == Phase::Download) {
    // Every byte crosses the loopback long before the end mark.
    EXPECT_LE(*rate, over_phase(kDownloadBytes));
    EXPECT_GE(*rate, 0.75 * over_phase(kDownloadBytes));
  } else {
    // What the receiver read was acknowledged before the end mark; what it
    // acknowledged by then it got.
    EXPECT_GT(read_before_stall.load(), 0);
    EXPECT_GE(*rate, over_phase(read_before_stall.load()));
    EXPECT_LE(*rate, over_phase(received.load()));
  }
}

TEST(DownloadStream, CountsEveryByteUntilTheReceiverCloses) {
  ScriptedReceiver rx([](Peer& peer) {
    auto request = peer.Read();
    if (request) ServeStream(peer, *request, 3 * kChunk + 17);
  });
  const auto counter = NewByteCounter();
  auto done = downloadStream({}, *counter, rx.ClientConfig());
  rx.Finish();
  ASSERT_TRUE(done.has_value()) << done.error().text();
  EXPECT_EQ(counter->Summary(0).Bytes, static_cast<std::int64_t>(3 * kChunk + 17));
}

TEST(DownloadStream, AResetAfterReadyFailsTheStream) {
  if (const std::string emulator = testing::Emulator(); !emulator.empty()) {
    GTEST_SKIP() << emulator << " reports a reset connection as an orderly end to a read";
  }
  ScriptedReceiver rx([](Peer& peer) {
    (void)peer.Read();  // the request
    peer.Send(wire::NewReady());
    peer.SendRaw(kChunk);
    peer.Reset();
  });
  Config cfg = rx.ClientConfig();
  cfg.ParallelStreams = 1;
  auto rate = runDownload({}, cfg);
  rx.Finish();
  ASSERT_FALSE(rate.has_value());
  EXPECT_THAT(rate.error().text(),
              AllOf(StartsWith("download stream 0: download read: read tcp "),
                    EndsWith(": " + testing::CauseText(testing::Cause::ConnectionReset))));
}

// Runs one upload stream of `duration` against `rx` to its end; what it counted.
std::int64_t UploadCounted(ScriptedReceiver& rx, std::chrono::nanoseconds duration) {
  Config cfg = rx.ClientConfig();
  cfg.TestDuration = duration;
  const auto counter = NewByteCounter();
  auto done = uploadStream({}, *counter, cfg);
  rx.Finish();
  EXPECT_TRUE(done.has_value()) << done.error().text();
  return counter->Summary(0).Bytes;
}

TEST(UploadStream, CountsNoMoreThanTheReceiverGot) {
  std::int64_t received = -1;
  ScriptedReceiver rx([&](Peer& peer) {
    (void)peer.Read();
    peer.Send(wire::NewReady());
    received = peer.Drain();
    peer.Send(wire::NewUploadDone(received, 0));
  });
  const std::int64_t counted = UploadCounted(rx, 100ms);
  EXPECT_GT(received, 0);
  EXPECT_GT(counted, 0);
  EXPECT_LE(counted, received);
}

// Mid-stream the count lags the writes by what waits in the send buffer
// (DeliveredBytes' own tests); once the receiver has answered the
// half-close, everything it got is counted, and nothing more.
TEST(UploadStream, CountsExactlyWhatTheReceiverGotOnceItAnswers) {
  std::int64_t received = -1;
  ScriptedReceiver rx([&](Peer& peer) {
    (void)peer.Read();
    peer.Send(wire::NewReady());
    // A slow reader: the client's send buffer stays full to the end.
    std::vector<char> buf(4 * kChunk);
    received = 0;
    for (;;) {
      auto n = peer.conn().Read(buf);
      if (!n) break;
      received += static_cast<std::int64_t>(*n);
      std::this_thread::sleep_for(1ms);
    }
    peer.Send(wire::NewUploadDone(received, 0));
  });
  const std::int64_t counted = UploadCounted(rx, 200ms);
  EXPECT_GT(counted, 0);
  EXPECT_EQ(counted, received);
}

TEST(UploadStream, ZeroDurationSendsNothingAndStillReadsTheClosingMessage) {
  std::int64_t received = -1;
  ScriptedReceiver rx([&](Peer& peer) {
    (void)peer.Read();
    peer.Send(wire::NewReady());
    received = peer.Drain();
    peer.Send(wire::NewError("late", "closing message was read"));
  });
  const auto counter = NewByteCounter();
  auto done = uploadStream({}, *counter, rx.ClientConfig());
  rx.Finish();
  EXPECT_EQ(received, 0);
  EXPECT_EQ(counter->Summary(0).Bytes, 0);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text(), "server error at upload end: closing message was read");
}

TEST(UploadPhase, OnlyAnErrorAsTheClosingMessageFailsIt) {
  struct Row {
    std::string name;
    std::function<void(Peer&)> closing;
    std::string error;  // empty: the phase succeeds
  };
  const std::vector<Row> rows = {
      {"upload_done", [](Peer& p) { p.Send(wire::NewUploadDone(1, 1)); }, ""},
      {"closed without a message", [](Peer&) {}, ""},
      {"another type", [](Peer& p) { p.Send(wire::NewPong(0, 0)); }, ""},
      {"error", [](Peer& p) { p.Send(wire::NewError("disk", "disk full")); },
       "upload stream 0: server error at upload end: disk full"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedReceiver rx([&](Peer& peer) {
      (void)peer.Read();
      peer.Send(wire::NewReady());
      (void)peer.Drain();
      row.closing(peer);
    });
    Config cfg = rx.ClientConfig();
    cfg.ParallelStreams = 1;
    cfg.TestDuration = 50ms;
    auto rate = runUpload({}, cfg);
    rx.Finish();
    if (row.error.empty()) {
      ASSERT_TRUE(rate.has_value()) << rate.error().text();
      EXPECT_GT(*rate, 0.0);
    } else {
      ASSERT_FALSE(rate.has_value());
      EXPECT_EQ(rate.error().text(), row.error);
    }
  }
}

// Shuts down the sending side of the client's own socket (the script and the
// client share this process), so the client's next upload write fails while
// the receiver can still answer it.
void BreakClientWrites(Peer& peer) {
  const net::NativeSocket fd = peer.ClientSocket();
  ASSERT_NE(fd, net::InvalidSocket) << "the client's socket was not found";
  ASSERT_EQ(net::ShutdownWrite(fd), 0);
}

TEST(UploadPhase, AFailedWriteFailsUnlessTheClosingMessageExplainsIt) {
  const auto write_failed =
      AllOf(MatchesRegex("upload stream 0: upload write: wire: write raw chunk: write tcp "
                         "127\\.0\\.0\\.1:.+->127\\.0\\.0\\.1:.+: .+"),
            AnyOf(EndsWith(": " + testing::CauseText(testing::Cause::BrokenPipe)),
                  EndsWith(": " + testing::CauseText(testing::Cause::ConnectionReset))));
  struct Row {
    std::string name;
    std::function<void(Peer&)> closing;
    std::optional<::testing::Matcher<std::string>> error;  // none: the phase succeeds
  };
  const std::vector<Row> rows = {
      {"upload_done: ended on purpose", [](Peer& p) { p.Send(wire::NewUploadDone(1, 1)); },
       std::nullopt},
      {"error", [](Peer& p) { p.Send(wire::NewError("disk", "disk full")); },
       "upload stream 0: server error at upload end: disk full"},
      {"silence, then the end of the stream", [](Peer&) {}, write_failed},
      {"reset", [](Peer& p) { p.Reset(); }, write_failed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedReceiver rx([&](Peer& peer) {
      (void)peer.Read();
      peer.Send(wire::NewReady());
      std::vector<char> some(kChunk);
      ASSERT_TRUE(peer.conn().Read(some).has_value());  // the writes are under way
      BreakClientWrites(peer);
      (void)peer.Drain();  // up to the end that the broken sending side sent
      row.closing(peer);
    });
    Config cfg = rx.ClientConfig();
    cfg.ParallelStreams = 1;
    cfg.TestDuration = 10s;  // only the failed write ends it early
    auto rate = runUpload({}, cfg);
    rx.Finish();
    if (!row.error) {
      EXPECT_TRUE(rate.has_value()) << rate.error().text();
    } else {
      ASSERT_FALSE(rate.has_value());
      EXPECT_THAT(rate.error().text(), *row.error);
    }
  }
}

TEST(UploadPhase, ACancellationAtAnyMomentFailsIt) {
  struct Row {
    std::string name;
    std::chrono::nanoseconds duration;
    bool wait_for_end;  // cancel only once the writes are over
  };
  const Row rows[] = {{"while writing", 10s, false},
                      {"while reading the closing message", 50ms, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    base::StopSource stop;
    ScriptedReceiver rx([&](Peer& peer) {
      (void)peer.Read();
      peer.Send(wire::NewReady());
      std::vector<char> some(kChunk);
      ASSERT_TRUE(peer.conn().Read(some).has_value());
      if (row.wait_for_end) (void)peer.Drain();
      stop.RequestStop();
      (void)peer.Drain();  // silent until the client lets go
    });
    Config cfg = rx.ClientConfig();
    cfg.ParallelStreams = 1;
    cfg.TestDuration = row.duration;
    auto rate = runUpload(stop.Token(), cfg);
    rx.Finish();
    ASSERT_FALSE(rate.has_value());
    EXPECT_EQ(rate.error().text(), "upload stream 0: context canceled");
  }
}

}  // namespace
}  // namespace wavetally::client
