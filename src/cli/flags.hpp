// The command line: flags to settings, with every refusal worded as users see
// it. Pure: nothing is printed and the process is not ended here, so main
// decides what to do with the outcome and tests can check it whole.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace wavetally::cli {

// The settings of one run, as ParseCommandLine fills them (defaults applied,
// checks passed); an empty host means receiver mode.
struct Settings {
  std::string host;  // exactly as typed
  std::uint16_t port = 0;
  bool verbose = false;
  std::int64_t pings = 0;  // never negative in client mode
  std::chrono::nanoseconds ping_interval{0};
  std::chrono::nanoseconds duration{0};
  std::chrono::nanoseconds warmup{0};
  std::int64_t streams = 0;  // never negative in client mode
  std::chrono::nanoseconds connect_timeout{0};
};

// The process should end at once: write `stderr_text` to standard error and
// exit with `status` (0 for a help request, 2 for a command-line error).
struct EarlyExit {
  int status = 0;
  std::string stderr_text;
};

// `args` are all process arguments, the invocation name first.
std::variant<Settings, EarlyExit> ParseCommandLine(std::span<const std::string_view> args);
std::variant<Settings, EarlyExit> ParseCommandLine(int argc, const char* const* argv);

}  // namespace wavetally::cli
