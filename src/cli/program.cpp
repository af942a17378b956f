// The program: the command line picks receiver mode (no -host) or client
// mode, and a Ctrl-C or SIGTERM cancels whatever runs.
#include "cli/program.hpp"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include "base/limits.hpp"
#include "base/output.hpp"
#include "base/process.hpp"
#include "cli/flags.hpp"
#include "cli/modes.hpp"
#include "cli/signals.hpp"

namespace wavetally::cli {

int RunProgram(int argc, const char* const* argv) {
  base::SetUpProcess();  // before any output
  BlockSignals();        // before any thread exists, so all inherit the mask
  base::RaiseOpenFileLimit();

  auto parsed = ParseCommandLine(argc, argv);
  if (auto* early = std::get_if<EarlyExit>(&parsed)) {
    base::WriteAll(base::StdStream::Err, early->stderr_text);
    return early->status;
  }
  const auto& settings = std::get<Settings>(parsed);

  const base::StopToken ctx = CancelOnSignal();
  const int status =
      settings.host.empty() ? runServer(ctx, settings.port) : runClient(ctx, ConfigFrom(settings));
  // Receiver connection threads and a live-rate printer may still be running:
  // end without static destructors that they could race with.
  std::fflush(nullptr);
  RunEnded();
  std::_Exit(status);
}

}  // namespace wavetally::cli
