// Whole tests against the real receiver in this process, with short phases:
// the results, the progress lines, cancellation, and degenerate settings. A
// scripted receiver stands in where the real one cannot fail on cue.
#include "client/run_test.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/stop.hpp"
#include "client/scripted_receiver.hpp"
#include "server/receiver_fixture.hpp"
#include "support/wait_until.hpp"

namespace wavetally::client {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

class RunTestTest : public server::ReceiverTest {
 protected:
  Config Settings() const {
    Config cfg;
    cfg.Host = "127.0.0.1";
    cfg.Port = port_;
    cfg.PingCount = 3;
    cfg.PingIntervalMs = 5;
    cfg.TestDuration = 250ms;
    cfg.WarmupDuration = 50ms;
    cfg.ParallelStreams = 2;
    cfg.ConnectTimeout = 5s;
    return cfg;
  }

  // Receiver log lines that contain `text`.
  std::size_t LogLinesWith(const std::string& text) {
    std::size_t n = 0;
    for (const auto& line : log_.All()) {
      if (line.find(text) != std::string::npos) ++n;
    }
    return n;
  }
  // Waits (at most 10 s) until `count` receiver log lines contain `text`.
  bool WaitLogLines(const std::string& text, std::size_t count) {
    return log_.WaitForCount(text, count);
  }
};

TEST_F(RunTestTest, AQuietTestMeasuresEveryPhaseAndWritesNothing) {
  ProgressCapture progress;
  auto result = RunTest({}, Settings());
  ASSERT_TRUE(result.has_value()) << result.error().text();

  EXPECT_EQ(result->ServerAgent, "WaveTallyCLI/0.1");
  EXPECT_GT(result->PingMs, 0.0);
  EXPECT_LT(result->PingMs, 1000.0);
  EXPECT_GE(result->PingJitterMs, 0.0);
  // Loopback moves far more than 1 Mbps and far less than 10 Tbps.
  EXPECT_GT(result->DownloadMbps, 1.0);
  EXPECT_LT(result->DownloadMbps, 1e7);
  EXPECT_GT(result->UploadMbps, 1.0);
  EXPECT_LT(result->UploadMbps, 1e7);
  EXPECT_GE(result->ElapsedSeconds, 0.5);  // two phases of 250 ms
  EXPECT_LT(result->ElapsedSeconds, 60.0);
  EXPECT_TRUE(progress.Writes().empty());

  EXPECT_TRUE(WaitLogLines("download stream start, duration=250ms", 2));
  EXPECT_TRUE(WaitLogLines("upload stream start, duration=250ms", 2));
  EXPECT_TRUE(WaitLogLines("control session opened", 1));
  EXPECT_EQ(LogLinesWith("stream start"), 4u);
}

TEST_F(RunTestTest, AVerboseTestPrintsItsProgressLineByLine) {
  ProgressCapture progress;
  Config cfg = Settings();
  cfg.PingCount = 2;
  cfg.TestDuration = 700ms;  // long enough for a live line after 500 ms
  cfg.WarmupDuration = 100ms;
  cfg.Verbose = true;
  auto result = RunTest({}, cfg);
  ASSERT_TRUE(result.has_value()) << result.error().text();

  std::vector<std::string> lines;
  std::size_t live = 0;
  for (const std::string& line : progress.Writes()) {
    for (const std::string label : {"download", "upload"}) {
      const std::string head = "  " + label + " live: ";
      if (line.starts_with(head)) {
        ++live;
        EXPECT_THAT(line, EndsWith(" Mbps\n"));
        EXPECT_TRUE(IsTwoDecimals(line.substr(head.size(), line.size() - head.size() - 6))) << line;
      }
    }
    if (!line.starts_with("  download live: ") && !line.starts_with("  upload live: ")) {
      lines.push_back(line);
    }
  }
  EXPECT_GE(live, 1u);

  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  for (std::size_t i : {1u, 2u}) {
    const std::string head = fmt::format("  ping {}/2: ", i);
    ASSERT_THAT(lines[i], AllOf(StartsWith(head), EndsWith(" ms\n")));
    EXPECT_TRUE(IsTwoDecimals(lines[i].substr(head.size(), lines[i].size() - head.size() - 4)));
  }
  const std::string port = std::to_string(port_);
  EXPECT_EQ(lines[0], "\u2192 Connecting to 127.0.0.1:" + port + "\u2026\n");
  EXPECT_EQ(lines[3], fmt::format("\u2713 Ping: {:.2f} ms (jitter {:.2f} ms) \u2014 server: "
                                  "WaveTallyCLI/0.1\n",
                                  result->PingMs, result->PingJitterMs));
  EXPECT_EQ(lines[4], "\u2192 Download phase: 2 streams \u00d7 1s (warm-up 0s)\n");
  EXPECT_EQ(lines[5], fmt::format("\u2713 Download: {:.2f} Mbps\n", result->DownloadMbps));
  EXPECT_EQ(lines[6], "\u2192 Upload phase: 2 streams \u00d7 1s (warm-up 0s)\n");
  EXPECT_EQ(lines[7], fmt::format("\u2713 Upload: {:.2f} Mbps\n", result->UploadMbps));
}

TEST_F(RunTestTest, NoStreamsOrNoTimeGiveRateZero) {
  struct Row {
    std::string name;
    std::int64_t streams;
    std::chrono::nanoseconds duration;
  };
  const std::vector<Row> rows = {{"no streams", 0, 250ms}, {"no time", 2, 0ns}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Config cfg = Settings();
    cfg.ParallelStreams = row.streams;
    cfg.TestDuration = row.duration;
    auto result = RunTest({}, cfg);
    ASSERT_TRUE(result.has_value()) << result.error().text();
    EXPECT_EQ(result->DownloadMbps, 0.0);
    EXPECT_EQ(result->UploadMbps, 0.0);
    EXPECT_GT(result->PingMs, 0.0);
    EXPECT_EQ(result->ServerAgent, "WaveTallyCLI/0.1");
  }
  // Only the second run opened streams, each asking for 0 ms.
  EXPECT_TRUE(WaitLogLines("download stream start, duration=0ms", 2));
  EXPECT_TRUE(WaitLogLines("upload stream start, duration=0ms", 2));
  EXPECT_EQ(LogLinesWith("stream start"), 4u);
}

TEST_F(RunTestTest, CancellationDuringTheDownloadFailsTheTestWithTheCutRead) {
  Config cfg = Settings();
  cfg.PingCount = 1;
  cfg.TestDuration = 10s;
  // One stream, so that bytes counted mean it is past ready and reading.
  cfg.ParallelStreams = 1;
  cfg.Verbose = true;
  ProgressCapture progress;
  base::StopSource stop;
  auto running = std::async(std::launch::async, [&] { return RunTest(stop.Token(), cfg); });
  ASSERT_TRUE(progress.WaitForWrite([](const std::string& w) {
    return w.starts_with("  download live: ") && w != "  download live: 0.00 Mbps\n";
  }));
  stop.RequestStop();
  ASSERT_EQ(running.wait_for(5s), std::future_status::ready) << "the download ignored cancellation";
  auto result = running.get();
  ASSERT_FALSE(result.has_value()) << "a cancelled test reported success";
  EXPECT_THAT(result.error().text(),
              MatchesRegex("download stream 0: download read: read tcp 127\\.0\\.0\\.1:.+->"
                           "127\\.0\\.0\\.1:.+: use of closed network connection"));
  EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::Closed));
  EXPECT_EQ(LogLinesWith("upload stream start"), 0u);
}

TEST(RunTest, CancellationDuringTheUploadEndsItAtOnce) {
  std::atomic<int> uploading{0};
  ScriptedReceiver rx([&](Peer& peer) {
    auto opening = peer.Read();
    if (!opening) return;
    if (opening->Type == wire::TypeHello) {
      peer.AnswerHello();
      peer.EchoPings(1);
      (void)peer.Read();  // bye
      return;
    }
    peer.Send(wire::NewReady());  // a download ends at once, empty
    if (opening->Type == wire::TypeUploadStream) {
      std::vector<char> first(1);
      if (peer.conn().Read(first)) ++uploading;  // the stream is past ready and writing
      (void)peer.Drain();                        // upload bytes, not counted here
      peer.Send(wire::NewUploadDone(0, 0));
    }
  });
  Config cfg = rx.ClientConfig();
  cfg.PingCount = 1;
  cfg.ParallelStreams = 2;
  cfg.TestDuration = 10s;
  base::StopSource stop;
  auto running = std::async(std::launch::async, [&] { return RunTest(stop.Token(), cfg); });
  ASSERT_TRUE(testing::WaitUntil([&] { return uploading.load() == 2; }));
  stop.RequestStop();
  ASSERT_EQ(running.wait_for(4s), std::future_status::ready) << "the upload ignored cancellation";
  auto result = running.get();
  rx.Finish();
  // A stream that sees the cancellation between two chunks fails; one whose
  // write is cut off ends like any stream whose data stopped, and counts.
  if (result) {
    EXPECT_GT(result->UploadMbps, 0.0);
  } else {
    EXPECT_THAT(result.error().text(), MatchesRegex("upload stream .: context canceled"));
  }
}

TEST(RunTest, AFailedUploadFailsTheWholeTest) {
  ScriptedReceiver rx([](Peer& peer) {
    auto opening = peer.Read();
    if (!opening) return;
    if (opening->Type == wire::TypeHello) {
      peer.AnswerHello();
      peer.EchoPings(2);
      (void)peer.Read();  // bye
    } else if (opening->Type == wire::TypeDownloadStream) {
      peer.Send(wire::NewReady());
      peer.SendRaw(4 * 64 * 1024);
    } else {
      peer.Send(wire::NewError("busy", "no uploads today"));
    }
  });
  ProgressCapture progress;
  Config cfg = rx.ClientConfig();
  cfg.PingCount = 2;
  cfg.ParallelStreams = 1;
  auto result = RunTest({}, cfg);
  rx.Finish();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "upload stream 0: server error: no uploads today");
  EXPECT_EQ(rx.Accepted(), 3);
  EXPECT_TRUE(progress.Writes().empty());
}

TEST(RunTest, AFailedConnectEndsTheTestAfterTheConnectingLine) {
  ProgressCapture progress;
  Config cfg;
  cfg.Host = "fe80::1";
  cfg.Port = 7878;
  cfg.PingCount = 3;
  cfg.ParallelStreams = 2;
  cfg.ConnectTimeout = 1s;
  cfg.Verbose = true;
  auto result = RunTest({}, cfg);
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().text(), StartsWith("could not connect to [fe80::1]:7878: "));
  EXPECT_EQ(progress.Writes(),
            (std::vector<std::string>{"\u2192 Connecting to fe80::1:7878\u2026\n"}));
}

}  // namespace
}  // namespace wavetally::client
