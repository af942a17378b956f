#include "client/run_test.hpp"

#include <chrono>

#include "base/terminal_text.hpp"
#include "client/phases.hpp"
#include "client/progress.hpp"
#include "client/time_math.hpp"

namespace wavetally::client {

using base::Fail;

base::Result<TestResult> RunTest(base::StopToken ctx, const Config& cfg) {
  const auto start = std::chrono::steady_clock::now();
  if (cfg.Verbose) progressOut().Printf("\u2192 Connecting to {}:{}\u2026\n", cfg.Host, cfg.Port);

  auto ping = controlAndPing(ctx, cfg);
  if (!ping) return Fail(std::move(ping).error());
  if (cfg.Verbose) {
    progressOut().Printf("\u2713 Ping: {:.2f} ms (jitter {:.2f} ms) \u2014 server: {}\n",
                         ping->MedianMs, ping->JitterMs,
                         base::TerminalSafeBounded(ping->ServerAgent));
  }

  auto download = runDownload(ctx, cfg);
  if (!download) return Fail(std::move(download).error());
  if (cfg.Verbose) progressOut().Printf("\u2713 Download: {:.2f} Mbps\n", *download);

  auto upload = runUpload(ctx, cfg);
  if (!upload) return Fail(std::move(upload).error());
  if (cfg.Verbose) progressOut().Printf("\u2713 Upload: {:.2f} Mbps\n", *upload);

  TestResult result;
  result.PingMs = ping->MedianMs;
  result.PingJitterMs = ping->JitterMs;
  result.DownloadMbps = *download;
  result.UploadMbps = *upload;
  result.ElapsedSeconds = Seconds(std::chrono::steady_clock::now() - start);
  result.ServerAgent = std::move(ping->ServerAgent);
  return result;
}

}  // namespace wavetally::client
