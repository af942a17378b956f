// The program's flags: where each value goes, its help text and its default
// as the listing shows it. Both the parser and the usage listing read this
// table, so a flag is defined in one place only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace wavetally::cli {

inline constexpr std::uint16_t kDefaultPort = 7878;

// Every flag's value as parsed, before any check. The port stays 64-bit until
// it has passed the port check.
struct FlagValues {
  std::string host;
  std::uint64_t port = kDefaultPort;
  bool verbose = false;
  std::int64_t pings = 20;
  std::chrono::nanoseconds ping_interval = std::chrono::milliseconds(100);
  std::chrono::nanoseconds duration = std::chrono::seconds(10);
  std::chrono::nanoseconds warmup = std::chrono::seconds(1);
  std::int64_t streams = 4;
  std::chrono::nanoseconds connect_timeout = std::chrono::seconds(10);
};

// The member a flag sets; its type is the flag's kind.
using FlagTarget =
    std::variant<std::string FlagValues::*, std::uint64_t FlagValues::*, bool FlagValues::*,
                 std::int64_t FlagValues::*, std::chrono::nanoseconds FlagValues::*>;

struct FlagInfo {
  std::string_view name;  // without the dash
  FlagTarget target;
  std::string_view help;
  std::string_view default_text;  // empty when the default is the zero value
};

// In ascending byte order of the names, the order of the listing.
inline constexpr std::array<FlagInfo, 9> kFlagTable = {{
    {"connect-timeout", &FlagValues::connect_timeout, "TCP handshake timeout (client mode)", "10s"},
    {"duration", &FlagValues::duration, "Duration of each throughput phase (client mode)", "10s"},
    {"host", &FlagValues::host, "Receiver hostname or IP. If empty, runs in server mode.", ""},
    {"ping-interval", &FlagValues::ping_interval, "Spacing between pings (client mode)", "100ms"},
    {"pings", &FlagValues::pings, "Number of ping samples (client mode)", "20"},
    {"port", &FlagValues::port, "TCP port (server: listen, client: connect)", "7878"},
    {"streams", &FlagValues::streams, "Parallel TCP streams per phase (client mode)", "4"},
    {"v", &FlagValues::verbose, "Verbose progress output (client mode)", ""},
    {"warmup", &FlagValues::warmup, "Warm-up window discarded from each phase (client mode)", "1s"},
}};

}  // namespace wavetally::cli
