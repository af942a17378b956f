// The built executable, run as users run it: exact output and exit status.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/usage.hpp"
#include "support/emulator.hpp"
#include "support/process.hpp"
#include "support/raw_socket.hpp"

namespace wavetally {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testing::Process;
using testing::ProcessResult;
using ::testing::StartsWith;

const std::string kExe = testing::Target(WAVETALLY_EXE).path;
const std::string kName = testing::Target(WAVETALLY_EXE).name;

testing::ProcessResult RunCli(const std::vector<std::string>& args) {
  return testing::Run(kExe, kName, args);
}

// A TCP socket listening on 127.0.0.1 at a port the kernel picked.
class Occupied {
 public:
  Occupied() : listener_(testing::ListenOnLoopback(16)) { EXPECT_TRUE(listener_.fd.valid()); }
  std::string port() const { return std::to_string(listener_.port); }

 private:
  testing::LoopbackListener listener_;
};

// A port where a connect is refused: a socket bound to it that does not
// listen. On Linux the connect is refused as on a port with no socket at all,
// and while the socket is held nobody else can bind the port, so no listener
// can appear there in the meantime, as one could on a port closed again.
class Refusing {
 public:
  Refusing() : bound_(testing::BindOnLoopback()) { EXPECT_TRUE(bound_.fd.valid()); }
  std::string port() const { return std::to_string(bound_.port); }

 private:
  testing::LoopbackListener bound_;
};

TEST(Cli, HelpPrintsTheUsageTextAndSucceeds) {
  const std::vector<std::vector<std::string>> cases = {
      {"-h"}, {"-help"}, {"--h"}, {"--help"}, {"-help=no"}, {"-port", "9000", "-h"}};
  for (const auto& args : cases) {
    const ProcessResult r = RunCli(args);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, cli::UsageText(kName)) << args[0];
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, CommandLineErrorsExitWithStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope\n" + cli::UsageText(kName)},
      {{"-port", "0"}, "error: port must be in 1..65535 (got 0)\n"},
      {{"-port=65536", "-host", "x"}, "error: port must be in 1..65535 (got 65536)\n"},
      {{"-host", "127.0.0.1", "-streams", "-1"}, "error: streams must not be negative (got -1)\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Cli, ReceiverThatCannotListenExitsWithStatusOne) {
  Occupied taken;
  const ProcessResult r = RunCli({"-port", taken.port()});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err,
              StartsWith("Failed to start receiver: server: listen :" + taken.port() + ": "));
  EXPECT_THAT(r.err,
              testing::FailureText("Failed to start receiver: server: listen :" + taken.port() +
                                       ": listen tcp :" + taken.port() + ": bind: ",
                                   testing::Cause::AddressInUse,
                                   "\nHint: pick a different -port, or check if another "
                                   "instance is running.\n"));
}

TEST(Cli, FailedTestIsReportedOnStandardError) {
  if (testing::TargetUnderQemuUser() && testing::SoErrorUntranslated()) {
    GTEST_SKIP() << testing::kSoErrorUntranslated;
  }
  const Refusing refusing;
  const std::string port = refusing.port();
  const ProcessResult r = RunCli({"-host", "127.0.0.1", "-port", port});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, testing::FailureText("Test failed: could not connect to 127.0.0.1:" + port +
                                              ": dial tcp 127.0.0.1:" + port + ": connect: ",
                                          testing::Cause::ConnectionRefused, "\n"));
  EXPECT_EQ(r.out, "");
}

// Arguments beyond ASCII reach the program as typed, whatever the system's
// narrow code page: both micro signs in a duration, and letters of other
// scripts in a refused value, which comes back in the error text as given.
TEST(Cli, NonAsciiArgumentsArriveIntact) {
  if (testing::TargetUnderQemuUser() && testing::SoErrorUntranslated()) {
    GTEST_SKIP() << testing::kSoErrorUntranslated;
  }
  const Refusing refusing;
  const std::string port = refusing.port();
  for (const std::string micro : {"\u00b5", "\u03bc"}) {
    const ProcessResult r =
        RunCli({"-host", "127.0.0.1", "-port", port, "-duration", "999" + micro + "s"});
    EXPECT_EQ(r.status, 1) << micro;
    EXPECT_THAT(r.err, testing::FailureText("Test failed: could not connect to 127.0.0.1:" + port +
                                                ": dial tcp 127.0.0.1:" + port + ": connect: ",
                                            testing::Cause::ConnectionRefused, "\n"))
        << micro;
    EXPECT_EQ(r.out, "");
  }
  for (const std::string value : {"10\u0441\u0435\u043a", "\u5341\u79d2", "5\u00b5\u00df"}) {
    const ProcessResult r = RunCli({"-duration", value});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "invalid value \"" + value + "\" for flag -duration: parse error\n" +
                         cli::UsageText(kName));
  }
}

// A receiver on a port of its own; a test that needs one asserts started().
class Receiver {
 public:
  Receiver() : rx_(kExe) {}
  bool started() const { return rx_.started(); }
  const std::string& failure() const { return rx_.failure(); }
  std::string port() const { return std::to_string(rx_.port()); }
  Process& process() { return rx_.process(); }

 private:
  testing::ReceiverProcess rx_;
};

TEST(ReceiverProcess, TakesAnotherPortOnlyWhenItsPortIsTaken) {
  const Occupied taken;
  bool first = true;
  const auto taken_then_random = [&] {
    if (!std::exchange(first, false)) return testing::RandomReceiverPort();
    return static_cast<std::uint16_t>(std::stoi(taken.port()));
  };
  testing::ReceiverProcess moved(kExe, {}, taken_then_random);
  ASSERT_TRUE(moved.started()) << moved.failure();
  EXPECT_EQ(moved.tries(), 2);
  EXPECT_NE(std::to_string(moved.port()), taken.port());

  // Any other failure is no reason to try again.
  testing::ReceiverProcess refused(kExe, {"-nope"});
  EXPECT_FALSE(refused.started());
  EXPECT_EQ(refused.tries(), 1);
  EXPECT_THAT(refused.failure(),
              HasSubstr("(exit status 2): flag provided but not defined: -nope\n"));
}

TEST(Cli, ClientReportsAgainstAReceiverThatStopsCleanlyOnInterrupt) {
  Receiver receiver;
  ASSERT_TRUE(receiver.started()) << receiver.failure();
  const ProcessResult client =
      RunCli({"-host", "127.0.0.1", "-port", receiver.port(), "-pings", "3", "-ping-interval",
              "1ms", "-duration", "300ms", "-warmup", "100ms", "-streams", "2", "-v"});
  EXPECT_EQ(client.status, 0) << client.err;
  EXPECT_EQ(client.err, "");
  EXPECT_THAT(client.out, StartsWith("\u2192 Connecting to 127.0.0.1:" + receiver.port() +
                                     "\u2026\n  ping 1/3: "));
  EXPECT_THAT(client.out, HasSubstr("\u2192 Download phase: 2 streams \u00d7 0s (warm-up 0s)\n"));
  EXPECT_THAT(client.out, HasSubstr("\n\u2713 Upload: "));
  const std::string report = client.out.substr(client.out.rfind("\n\nResults for ") + 1);
  EXPECT_THAT(report, MatchesRegex(testing::ReportPattern("127\\.0\\.0\\.1:" + receiver.port())));

  // Interrupted while a client still holds a connection open.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(receiver.port())));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  receiver.process().Signal(SIGINT);
  const ProcessResult stopped = receiver.process().Wait(10s);
  ::close(held);
  EXPECT_EQ(stopped.status, 0);
  EXPECT_THAT(stopped.err,
              MatchesRegex("(.|\n)*\n[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} server "
                           "stopped cleanly\n"));
}

// A receiver restarted at once after Ctrl-C gets its port back, although a
// client still holds a connection that the old one accepted.
TEST(Cli, ReceiverRestartedAfterInterruptListensOnTheSamePort) {
  Receiver old;
  ASSERT_TRUE(old.started()) << old.failure();
  const std::uint16_t port = static_cast<std::uint16_t>(std::stoi(old.port()));

  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A hello, so that the receiver's log shows the connection accepted.
  const std::string hello = R"({"client":"held","type":"hello","v":1})";
  std::string frame = {0, 0, 0, static_cast<char>(hello.size())};
  frame += hello;
  ASSERT_EQ(::send(held, frame.data(), frame.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size()));
  ASSERT_TRUE(old.process().WaitForErr("control session opened, client=\"held\"", 10s));
  old.process().Signal(SIGINT);
  EXPECT_EQ(old.process().Wait(20s).status, 0);

  // Elsewhere only should the port be taken after all, so that the failure
  // says so instead of trying the same port over and over.
  bool first = true;
  const auto same_then_random = [&] {
    return std::exchange(first, false) ? port : testing::RandomReceiverPort();
  };
  testing::ReceiverProcess restarted(kExe, {}, same_then_random);
  ::close(held);
  ASSERT_TRUE(restarted.started()) << restarted.failure();
  EXPECT_EQ(restarted.port(), port) << restarted.failure();
  restarted.process().Signal(SIGINT);
  EXPECT_EQ(restarted.process().Wait(20s).status, 0);
}

// Ctrl-C in any phase fails the test: never a report, never status 0.
TEST(Cli, InterruptInEveryPhaseFailsTheTest) {
  struct Row {
    std::string name;
    std::vector<std::string> flags;
    std::string receiver_mark;  // on the receiver's log: the phase is under way
    std::string client_mark;    // on the client's output: and so it is on this side
    std::string err;            // a regular expression
  };
  const std::string closed = "[^ ]+: use of closed network connection";
  const Row rows[] = {
      {"ping",
       {"-pings", "1000", "-ping-interval", "20ms"},
       "control session open",
       "ping 1/1000: ",
       "Test failed: (context canceled|read pong [0-9]+: read tcp " + closed +
           "|send ping [0-9]+: write tcp " + closed + ")\n"},
      // Every stream past its "ready", so that each fails in its data read:
      // the first live line comes half a second into the phase.
      {"download",
       {"-pings", "1", "-duration", "20s"},
       "download stream start, duration=20000ms (active=4)",
       "download live: ",
       "Test failed: download stream [0-3]: download read: read tcp " + closed + "\n"},
      // The writes are cut off: a cut-off upload is no measurement.
      {"upload",
       {"-pings", "1", "-duration", "3s"},
       "upload stream start, duration=3000ms (active=4)",
       "upload live: ",
       "Test failed: upload stream [0-3]: context canceled\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Receiver receiver;
    ASSERT_TRUE(receiver.started()) << receiver.failure();
    std::vector<std::string> args = {"-host", "127.0.0.1", "-port", receiver.port(), "-v"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    Process client(kExe, kName, args);
    ASSERT_TRUE(receiver.process().WaitForErr(row.receiver_mark, 20s));
    ASSERT_TRUE(client.WaitForOut(row.client_mark, 20s));
    client.Signal(SIGINT);
    const ProcessResult r = client.Wait(10s);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, MatchesRegex(row.err));
    EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Results for")));
  }
}

// Starting thousands of streams stops at the interrupt instead of running
// through them all; without that, the 20 s phases would outlast the wait.
TEST(Cli, InterruptWhileThousandsOfStreamsStartEndsTheClient) {
  Receiver receiver;
  ASSERT_TRUE(receiver.started()) << receiver.failure();
  Process client(kExe, kName,
                 {"-host", "127.0.0.1", "-port", receiver.port(), "-pings", "1", "-streams", "5000",
                  "-duration", "20s", "-v"});
  ASSERT_TRUE(client.WaitForOut("\u2192 Download phase: 5000 streams", 20s));
  client.Signal(SIGINT);
  const ProcessResult r = client.Wait(30s);
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, StartsWith("Test failed: "));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Results for")));
}

}  // namespace
}  // namespace wavetally
