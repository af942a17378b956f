// Entry point: the command line picks receiver mode (no -host) or client
// mode, and a Ctrl-C or SIGTERM cancels whatever runs.
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "base/limits.hpp"
#include "base/output.hpp"
#include "base/process.hpp"
#include "cli/flags.hpp"
#include "cli/modes.hpp"
#include "cli/signals.hpp"

int main(int argc, char** argv) {
  using namespace wavetally;
  base::SetUpProcess();  // before any output
  cli::BlockSignals();   // before any thread exists, so all inherit the mask
  base::RaiseOpenFileLimit();

  auto parsed = cli::ParseCommandLine(argc, argv);
  if (auto* early = std::get_if<cli::EarlyExit>(&parsed)) {
    base::WriteAll(base::StdStream::Err, early->stderr_text);
    return early->status;
  }
  const auto& settings = std::get<cli::Settings>(parsed);

  const base::StopToken ctx = cli::CancelOnSignal();
  const int status = settings.host.empty() ? cli::runServer(ctx, settings.port)
                                           : cli::runClient(ctx, cli::ConfigFrom(settings));
  // Receiver connection threads and a live-rate printer may still be running:
  // end without static destructors that they could race with.
  std::fflush(nullptr);
  cli::RunEnded();
  std::_Exit(status);
}
