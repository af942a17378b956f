#include "cli/modes.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>

#include "base/log.hpp"
#include "base/output.hpp"
#include "base/terminal_text.hpp"
#include "client/progress.hpp"
#include "client/run_test.hpp"
#include "server/server.hpp"

namespace wavetally::cli {

client::Config ConfigFrom(const Settings& settings) {
  client::Config cfg;
  cfg.Host = settings.host;
  cfg.Port = settings.port;
  cfg.PingCount = settings.pings;
  cfg.PingIntervalMs = settings.ping_interval.count() / 1'000'000;  // truncated toward zero
  cfg.TestDuration = settings.duration;
  cfg.WarmupDuration = settings.warmup;
  cfg.ParallelStreams = settings.streams;
  cfg.ConnectTimeout = settings.connect_timeout;
  cfg.Verbose = settings.verbose;
  return cfg;
}

std::string FormatReport(const client::Config& cfg, const client::TestResult& result) {
  return fmt::format(
      "\n"
      "Results for {}:{}\n"
      "  Server:    {}\n"
      "  Ping:      {:.2f} ms\n"
      "  Jitter:    {:.2f} ms\n"
      "  Download:  {:.2f} Mbps\n"
      "  Upload:    {:.2f} Mbps\n"
      "  Duration:  {:.1f}s\n",
      cfg.Host, cfg.Port, base::TerminalSafeBounded(result.ServerAgent), result.PingMs,
      result.PingJitterMs, result.DownloadMbps, result.UploadMbps, result.ElapsedSeconds);
}

int runServer(base::StopToken ctx, std::uint16_t port) {
  auto server = server::Server::New(port);
  if (!server) {
    base::WriteAll(base::StdStream::Err,
                   fmt::format("Failed to start receiver: {}\n"
                               "Hint: pick a different -port, or check if another instance is "
                               "running.\n",
                               server.error()));
    return 1;
  }
  (void)(*server)->Serve(std::move(ctx));  // always succeeds once serving
  base::Logger::Std().Print("server stopped cleanly");
  // Bounded: a standard error that nobody reads must not keep the process alive.
  (void)base::Logger::Std().Flush(std::chrono::seconds(2));
  return 0;
}

std::string FormatFailure(const base::Error& err) {
  return fmt::format("Test failed: {}\n", base::TerminalSafe(err.text()));
}

namespace {

// What SIGPIPE would do, with a line that says why: a report or progress
// line that cannot reach standard output must not pass for a success.
[[noreturn]] void exitOutputFailed(const base::Error& err) {
  base::WriteAll(base::StdStream::Err, fmt::format("Failed to write output: {}\n", err));
  std::_Exit(1);
}

}  // namespace

int runClient(base::StopToken ctx, const client::Config& cfg) {
  client::progressOut().SetFailureHandler(exitOutputFailed);
  auto result = client::RunTest(std::move(ctx), cfg);
  if (!result) {
    base::WriteAll(base::StdStream::Err, FormatFailure(result.error()));
    return 1;
  }
  if (auto written = base::WriteFully(base::StdStream::Out, FormatReport(cfg, *result)); !written) {
    exitOutputFailed(written.error());
  }
  return 0;
}

}  // namespace wavetally::cli
