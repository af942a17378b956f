#include "cli/usage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace wavetally::cli {
namespace {

// Byte for byte, tabs and the em dash included.
constexpr std::string_view kExpectedUsage =
    "Wave Tally \xE2\x80\x94 peer-to-peer speed testing CLI\n"
    "\n"
    "Usage:\n"
    "  wt [-port=N]                 # server mode (default)\n"
    "  wt -host=ADDR [other flags]  # client mode\n"
    "\n"
    "Flags:\n"
    "  -connect-timeout duration\n"
    "    \tTCP handshake timeout (client mode) (default 10s)\n"
    "  -duration duration\n"
    "    \tDuration of each throughput phase (client mode) (default 10s)\n"
    "  -host string\n"
    "    \tReceiver hostname or IP. If empty, runs in server mode.\n"
    "  -ping-interval duration\n"
    "    \tSpacing between pings (client mode) (default 100ms)\n"
    "  -pings int\n"
    "    \tNumber of ping samples (client mode) (default 20)\n"
    "  -port uint\n"
    "    \tTCP port (server: listen, client: connect) (default 7878)\n"
    "  -streams int\n"
    "    \tParallel TCP streams per phase (client mode) (default 4)\n"
    "  -v\tVerbose progress output (client mode)\n"
    "  -warmup duration\n"
    "    \tWarm-up window discarded from each phase (client mode) (default 1s)\n"
    "\n"
    "Examples:\n"
    "  wt                                       # listen on :7878\n"
    "  wt -port 9000                            # listen on :9000\n"
    "  wt -host office-pc.local                 # quick test against office-pc.local\n"
    "  wt -host 192.168.1.10 -streams 8 -v      # verbose 8-stream test\n";

TEST(Usage, ExactText) {
  EXPECT_EQ(UsageText("wt"), kExpectedUsage);
}

TEST(Usage, ListingHasSeventeenLines) {
  const std::string listing = FlagListing();
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 17);
  EXPECT_NE(UsageText("x").find(listing), std::string::npos);
}

// The comment columns hold for any invocation name: 27 characters between the
// name and "#" in the two forms, 39 in the four examples.
TEST(Usage, CommentsLineUpAfterAnyProgramName) {
  const std::string program = "/usr/local/bin/wave tally \xC3\xA9";  // unchanged, even odd names
  std::istringstream lines(UsageText(program));
  std::vector<std::size_t> gaps;
  for (std::string line; std::getline(lines, line);) {
    const std::string prefix = fmt::format("  {}", program);
    if (line.rfind(prefix, 0) != 0) continue;
    gaps.push_back(line.find('#') - prefix.size());
  }
  EXPECT_EQ(gaps, (std::vector<std::size_t>{27, 27, 39, 39, 39, 39}));
}

}  // namespace
}  // namespace wavetally::cli
