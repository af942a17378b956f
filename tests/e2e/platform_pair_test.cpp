// This build's program against another platform's build of it (given as
// WAVETALLY_TEST_EXE, e.g. the Windows .exe under Wine or a static Linux
// build under qemu-user), both ways round on loopback: each side's client
// gets a full report from the other side's receiver, whose log shows the
// whole session and a clean stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace wavetally {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

struct Side {
  std::string label;
  std::string path;
  std::string name;
};

Side Ours() {
  return {"this build", WAVETALLY_EXE, "wavetally"};
}

Side Theirs() {
  const testing::TargetProgram& t = testing::Target(WAVETALLY_EXE);
  return {"the other build", t.path, t.name};
}

void ClientAgainstReceiver(const Side& client, const Side& receiver) {
  SCOPED_TRACE(client.label + " against the receiver of " + receiver.label);
  testing::ReceiverProcess rx(receiver.path);
  ASSERT_TRUE(rx.started()) << rx.failure();
  const std::string port = std::to_string(rx.port());
  const testing::ProcessResult r =
      testing::Run(client.path, client.name,
                   {"-host", "127.0.0.1", "-port", port, "-pings", "5", "-duration", "2s",
                    "-warmup", "500ms", "-streams", "2"},
                   60s);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Without -v the output is the report alone.
  EXPECT_THAT(r.out, MatchesRegex(testing::ReportPattern("127\\.0\\.0\\.1:" + port)));

  rx.process().Signal(SIGINT);
  const testing::ProcessResult stopped = rx.process().Wait(20s);
  EXPECT_EQ(stopped.status, 0);
  const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ";
  const std::string peer = "\\[127\\.0\\.0\\.1:[0-9]+\\] ";
  // The client opens its two download streams once it has sent bye; a fast
  // client's streams may start before the receiver has read it, and count.
  EXPECT_THAT(stopped.err,
              MatchesRegex(stamp + "Wave Tally receiver listening on :" + port +
                           " \\(protocol v1\\)\n"
                           "(.|\n)*" +
                           stamp + peer +
                           "control session opened, client=\"WaveTallyCLI/0\\.1\" \\(active=1\\)\n"
                           "(.|\n)*" +
                           stamp + peer +
                           "control session closed \\(active=[0-2]\\)\n"
                           "(.|\n)*" +
                           stamp + peer +
                           "download stream done, sent [1-9][0-9]* bytes\n"
                           "(.|\n)*" +
                           stamp + peer +
                           "upload stream done, received [1-9][0-9]* bytes in [0-9]+ms\n"
                           "(.|\n)*" +
                           stamp + "server stopped cleanly\n"));
  EXPECT_THAT(stopped.err, HasSubstr("download stream start, duration=2000ms"));
  EXPECT_THAT(stopped.err, HasSubstr("upload stream start, duration=2000ms"));
}

TEST(PlatformPair, EachClientGetsAFullReportFromTheOtherReceiver) {
  if (!testing::Target(WAVETALLY_EXE).foreign) {
    GTEST_SKIP() << "no other build to pair with (WAVETALLY_TEST_EXE, "
                    "WAVETALLY_TEST_EXE_PLATFORM): the windows and static steps of scripts/test "
                    "run this test against theirs";
  }
  ClientAgainstReceiver(Theirs(), Ours());
  ClientAgainstReceiver(Ours(), Theirs());
}

}  // namespace
}  // namespace wavetally
