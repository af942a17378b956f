// Processes that die mid-test. A client killed in any phase costs the
// receiver only that client's connections; a receiver killed in any phase
// ends the client in bounded time, the way its phase treats a stream that
// ended: a broken ping series fails the test, a cut-off download counts as
// ended and the test then fails at the next connect, a cut-off upload fails
// with the write's error.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "fault_fixture.hpp"
#include "support/emulator.hpp"
#include "support/process.hpp"
#include "support/raw_socket.hpp"

namespace wavetally::faults {
namespace {

using ::testing::AllOf;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::Process;
using testing::ProcessResult;
using Clock = std::chrono::steady_clock;

const std::string kExe = testing::Target(WAVETALLY_EXE).path;
const std::string kName = testing::Target(WAVETALLY_EXE).name;
// The side that gets killed is this build's own program: what is under test
// is how the survivor takes it. A killed program's sockets are the system's
// to close, and under Wine its server may keep them open for a long while,
// which no Windows does.
const std::string kKilledExe = WAVETALLY_EXE;

enum class Phase { Ping, Download, Upload };

std::string PhaseName(const ::testing::TestParamInfo<Phase>& info) {
  switch (info.param) {
    case Phase::Ping:
      return "Ping";
    case Phase::Download:
      return "Download";
    case Phase::Upload:
      return "Upload";
  }
  return "";
}

// Client arguments that make the phase last long enough to be cut into.
std::vector<std::string> ClientArgs(std::uint16_t port, Phase phase) {
  std::vector<std::string> args = {"-host", "127.0.0.1", "-port", std::to_string(port),
                                   "-v",    "-warmup",   "100ms", "-streams",
                                   "2"};
  switch (phase) {
    case Phase::Ping:
      args.insert(args.end(), {"-pings", "1000", "-ping-interval", "20ms", "-duration", "1s"});
      break;
    case Phase::Download:
      args.insert(args.end(), {"-pings", "1", "-duration", "20s"});
      break;
    case Phase::Upload:
      args.insert(args.end(), {"-pings", "1", "-duration", "3s"});
      break;
  }
  return args;
}

// What the client prints once the phase is under way.
std::string PhaseMark(Phase phase) {
  switch (phase) {
    case Phase::Ping:
      return "  ping 3/1000: ";
    case Phase::Download:
      return "\u2192 Download phase";
    case Phase::Upload:
      return "\u2192 Upload phase";
  }
  return "";
}

class ClientKilled : public FaultTest, public ::testing::WithParamInterface<Phase> {};
INSTANTIATE_TEST_SUITE_P(Phases, ClientKilled,
                         ::testing::Values(Phase::Ping, Phase::Download, Phase::Upload), PhaseName);

TEST_P(ClientKilled, CostsTheReceiverOnlyThatClientsConnections) {
  const Phase phase = GetParam();
  Process client(kKilledExe, kKilledExe, ClientArgs(port_, phase));
  ASSERT_TRUE(client.WaitForOut(PhaseMark(phase), 30s)) << client.Wait(1s).err;
  if (phase == Phase::Download) {
    ASSERT_TRUE(WaitForLines("] download stream start", 2));
  }
  if (phase == Phase::Upload) {
    ASSERT_TRUE(WaitForLines("] upload stream start", 2));
  }
  std::this_thread::sleep_for(200ms);
  client.Signal(SIGKILL);
  EXPECT_EQ(client.Wait(10s).status, -1);

  switch (phase) {
    case Phase::Ping:
      // The session ends at the end of the stream, or at the reset of a pong
      // that was on its way.
      EXPECT_TRUE(WaitForLines("] control session closed (active=0)", 1));
      break;
    case Phase::Download:
      // The dead client's unread bytes make its end a reset: each stream's
      // next write fails.
      EXPECT_TRUE(WaitForLines("] download write stopped: wire: write raw chunk: write tcp ", 2));
      EXPECT_EQ(CountLines("] download stream done"), 0u);
      break;
    case Phase::Upload:
      // The end of the stream, not the safety valve, ends both uploads.
      EXPECT_TRUE(WaitForLines("] upload stream done, received ", 2));
      EXPECT_EQ(CountLines("safety-valve"), 0u);
      break;
  }
  ExpectIdle();
  ExpectServesANormalClient();
}

class ReceiverKilled : public ::testing::TestWithParam<Phase> {};
INSTANTIATE_TEST_SUITE_P(Phases, ReceiverKilled,
                         ::testing::Values(Phase::Ping, Phase::Download, Phase::Upload), PhaseName);

TEST_P(ReceiverKilled, EndsTheClientInBoundedTimeAsItsPhaseDefines) {
  const Phase phase = GetParam();
  testing::ReceiverProcess rx(kKilledExe);
  ASSERT_TRUE(rx.started()) << rx.failure();
  Process& receiver = rx.process();
  const std::string p = std::to_string(rx.port());
  Process client(kExe, kName, ClientArgs(rx.port(), phase));
  ASSERT_TRUE(client.WaitForOut(PhaseMark(phase), 30s)) << client.Wait(1s).err;
  std::this_thread::sleep_for(300ms);
  receiver.Signal(SIGKILL);
  const auto killed = Clock::now();
  const ProcessResult r = client.Wait(10s);
  // Well before the phase would have ended by itself.
  EXPECT_LT(Clock::now() - killed, 2s);

  // The last words of an error: exactly the cause where the target's words
  // for it are known; another system words it in its own language.
  const auto cause = [](testing::Cause c) -> ::testing::Matcher<std::string> {
    const auto text = testing::TargetCauseText(c);
    if (!text) return MatchesRegex(".+: .+\n");
    return EndsWith(": " + *text + "\n");
  };
  bool garbled = false;
  switch (phase) {
    case Phase::Ping:
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(r.err.starts_with("Test failed: send ping ") ||
                  r.err.starts_with("Test failed: read pong "))
          << r.err;
      EXPECT_EQ(r.out.find("Results for"), std::string::npos);
      break;
    case Phase::Download:
      // The receiver's end closed the streams in order: the download counts
      // as done, and the test fails at the upload: refused, or reset when it
      // reached the listener while the dying process still held it.
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("\u2713 Download: "), std::string::npos) << r.out;
      EXPECT_TRUE(r.err.starts_with("Test failed: upload stream ")) << r.err;
      {
        const std::string dial =
            ": could not connect to 127.0.0.1:" + p + ": dial tcp 127.0.0.1:" + p + ": connect: ";
        garbled = testing::QemuGarbledCause(r.err, dial, testing::Cause::ConnectionRefused);
        if (garbled) {
          EXPECT_THAT(r.err, HasSubstr(dial));
        } else {
          EXPECT_THAT(r.err, AnyOf(AllOf(HasSubstr(dial), cause(testing::Cause::ConnectionRefused)),
                                   cause(testing::Cause::ConnectionReset)));
        }
      }
      EXPECT_EQ(r.out.find("Results for"), std::string::npos);
      break;
    case Phase::Upload:
      // The dead receiver's unread bytes make its end a reset: a write fails
      // and no closing message explains it, so the measurement is void.
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, AllOf(MatchesRegex("Test failed: upload stream .: upload write: wire: "
                                            "write raw chunk: write tcp .+: .+\n"),
                               AnyOf(cause(testing::Cause::ConnectionReset),
                                     cause(testing::Cause::BrokenPipe))));
      EXPECT_EQ(r.out.find("\u2713 Upload: "), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("Results for"), std::string::npos) << r.out;
      break;
  }
  if (garbled) GTEST_SKIP() << testing::kQemuSoErrorSkip;
}

}  // namespace
}  // namespace wavetally::faults
