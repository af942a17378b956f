#include "cli/modes.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace wavetally::cli {
namespace {

using namespace std::chrono_literals;

TEST(Report, IsEightLinesWithValuesInColumnFourteen) {
  client::Config cfg;
  cfg.Host = "fe80::1";
  cfg.Port = 7878;
  client::TestResult r;
  r.ServerAgent = "WaveTallyCLI/0.1";
  r.PingMs = 0.125;  // halves go to the even neighbour
  r.PingJitterMs = 1.005;
  r.DownloadMbps = 23456.789;
  r.UploadMbps = 0;
  r.ElapsedSeconds = 22.25;
  EXPECT_EQ(FormatReport(cfg, r),
            "\n"
            "Results for fe80::1:7878\n"
            "  Server:    WaveTallyCLI/0.1\n"
            "  Ping:      0.12 ms\n"
            "  Jitter:    1.00 ms\n"
            "  Download:  23456.79 Mbps\n"
            "  Upload:    0.00 Mbps\n"
            "  Duration:  22.2s\n");
}

// A receiver names itself: however long or odd the name, the report holds
// a bounded, escaped line.
TEST(Report, BoundsAndEscapesTheReceiversName) {
  client::Config cfg;
  cfg.Host = "10.0.0.2";
  cfg.Port = 7878;
  client::TestResult r;
  r.ServerAgent = "\u202e" + std::string(1 << 20, 'x');
  const std::string report = FormatReport(cfg, r);
  EXPECT_NE(report.find("  Server:    \\u202e" + std::string(1021, 'x') + "... (1048579 bytes)\n"),
            std::string::npos);
  EXPECT_LT(report.size(), 1300u);
}

TEST(ConfigFrom, CopiesSettingsAndTruncatesThePingInterval) {
  struct Case {
    std::chrono::nanoseconds interval;
    std::int64_t want_ms;
  };
  const Case cases[] = {{1500us, 1}, {500us, 0}, {1900us, 1}, {-1500us, -1}, {100ms, 100}};
  for (const auto& c : cases) {
    Settings s;
    s.host = "h";
    s.port = 9000;
    s.pings = 7;
    s.ping_interval = c.interval;
    s.duration = 3s;
    s.warmup = 500ms;
    s.streams = 8;
    s.connect_timeout = 2s;
    s.verbose = true;
    const client::Config cfg = ConfigFrom(s);
    EXPECT_EQ(cfg.PingIntervalMs, c.want_ms) << c.interval.count();
    EXPECT_EQ(cfg.Host, "h");
    EXPECT_EQ(cfg.Port, 9000);
    EXPECT_EQ(cfg.PingCount, 7);
    EXPECT_EQ(cfg.TestDuration, 3s);
    EXPECT_EQ(cfg.WarmupDuration, 500ms);
    EXPECT_EQ(cfg.ParallelStreams, 8);
    EXPECT_EQ(cfg.ConnectTimeout, 2s);
    EXPECT_TRUE(cfg.Verbose);
  }
}

}  // namespace
}  // namespace wavetally::cli
