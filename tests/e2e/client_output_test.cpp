// What the client executable writes, when the receiver is hostile and when
// standard output is difficult: the receiver's words never reach the terminal
// raw, and no output is lost or lost silently.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/scripted_receiver.hpp"
#include "support/pipe.hpp"
#include "support/process.hpp"

namespace wavetally {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

const std::string kExe = testing::Target(WAVETALLY_EXE).path;
const std::string kName = testing::Target(WAVETALLY_EXE).name;
using Clock = std::chrono::steady_clock;

// Serves a whole test as the real receiver does, under the name `agent`.
client::ScriptedReceiver::Script WholeTest(std::string agent) {
  return [agent](client::Peer& peer) {
    auto first = peer.Read();
    if (!first) return;
    if (first->Type == wire::TypeHello) {
      peer.AnswerHello(agent);
      peer.EchoPings(1 << 20);  // until the bye
      return;
    }
    peer.Send(wire::NewReady());
    if (first->Type == wire::TypeDownloadStream) {
      peer.SendRaw(64 * 1024);
      return;
    }
    peer.Send(wire::NewUploadDone(peer.Drain(), 0));
  };
}

std::vector<std::string> ClientArgs(const client::ScriptedReceiver& rx,
                                    std::vector<std::string> more) {
  std::vector<std::string> args = {"-host",     "127.0.0.1", "-port",    std::to_string(rx.Port()),
                                   "-pings",    "1",         "-streams", "1",
                                   "-duration", "100ms",     "-warmup",  "0"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(HostileReceiver, ItsTextReachesTheTerminalWithControlsEscaped) {
  const std::string forged = "\x1b[2J\x1b[HEvil\r\n  Download:  99999.00 Mbps\x7f\xc2\x9b";
  const std::string shown = "\\x1b[2J\\x1b[HEvil\\r\\n  Download:  99999.00 Mbps\\x7f\\u009b";
  client::ScriptedReceiver rx(WholeTest(forged));
  const testing::ProcessResult r = testing::Run(kExe, kName, ClientArgs(rx, {"-v"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("\n  Server:    " + shown + "\n  Ping:  "));
  EXPECT_THAT(r.out, HasSubstr(" \u2014 server: " + shown + "\n"));
  EXPECT_EQ(r.out.find_first_of("\x1b\r\x7f"), std::string::npos);

  client::ScriptedReceiver refusing([](client::Peer& peer) {
    (void)peer.Read();  // hello
    peer.Send(wire::NewError("x\ny", "\x1b]0;owned\x07 no\tway"));
  });
  const testing::ProcessResult failed = testing::Run(kExe, kName, ClientArgs(refusing, {}));
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Test failed: server error: \\x1b]0;owned\\x07 no\\tway (x\\ny)\n");
  EXPECT_EQ(failed.out, "");
}

// The client with standard output on `out_fd`; standard error is collected.
class Child {
 public:
  Child(int out_fd, const std::vector<std::string>& args) {
    int err[2];
    if (testing::CloseOnExecPipe(err) != 0) return;
    const std::vector<std::string> command = testing::CommandLine(kExe, kName, args);
    std::vector<char*> argv;
    for (std::size_t i = 1; i < command.size(); ++i)
      argv.push_back(const_cast<char*>(command[i].c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out_fd, STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::execv(command[0].c_str(), argv.data());
      std::_Exit(127);
    }
    ::close(err[1]);
    err_fd_ = err[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Standard error up to its end and the exit status (-1: killed after 20 s).
  std::pair<std::string, int> Wait() {
    std::string err;
    const auto until = Clock::now() + 20s;
    char buf[4096];
    for (;;) {
      pollfd pfd{err_fd_, POLLIN, 0};
      if (::poll(&pfd, 1, 100) <= 0) {
        if (Clock::now() > until) break;
        continue;
      }
      const ssize_t n = ::read(err_fd_, buf, sizeof buf);
      if (n <= 0) break;
      err.append(buf, static_cast<std::size_t>(n));
    }
    if (Clock::now() > until) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return {err, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
};

TEST(ClientOutput, ANonBlockingPipeThatIsFullForAWhileGetsEveryByte) {
  client::ScriptedReceiver rx(WholeTest("Scripted/9"));
  int out[2];
  ASSERT_EQ(testing::CloseOnExecPipe(out), 0);
  const int capacity = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  // The writer's end only: the client meets EAGAIN whenever the pipe is full.
  ASSERT_EQ(::fcntl(out[1], F_SETFL, O_NONBLOCK), 0);
  constexpr int kPings = 600;  // some 14 KB of progress lines, several pipes full
  Child child(out[1],
              ClientArgs(rx, {"-v", "-pings", std::to_string(kPings), "-ping-interval", "0"}));
  ::close(out[1]);

  // Let the pipe fill up, so that the next line cannot go in whole (a
  // write of up to 4 KiB to a pipe goes in at once or not at all), before
  // draining it in small bites.
  const int full = capacity - 64;
  const auto until = Clock::now() + 10s;
  int queued = 0;
  while (Clock::now() < until && ::ioctl(out[0], FIONREAD, &queued) == 0 && queued < full) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(queued, full) << "the pipe never filled up";
  std::string got;
  char bite[512];
  for (;;) {
    const ssize_t n = ::read(out[0], bite, sizeof bite);
    if (n <= 0) break;
    got.append(bite, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(2ms);
  }
  ::close(out[0]);
  const auto [err, status] = child.Wait();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(err, "");
  for (int i = 1; i <= kPings; ++i) {
    ASSERT_THAT(got, HasSubstr("  ping " + std::to_string(i) + "/600: ")) << "line lost";
  }
  EXPECT_THAT(got, HasSubstr("\n\nResults for 127.0.0.1:" + std::to_string(rx.Port()) +
                             "\n  Server:    Scripted/9\n"));
  EXPECT_THAT(got, ::testing::EndsWith("s\n"));
}

TEST(ClientOutput, AClosedPipeEndsTheClientWithStatusOne) {
  struct Row {
    std::string name;
    std::vector<std::string> flags;
  };
  const Row rows[] = {{"the report", {}}, {"a progress line", {"-v"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    client::ScriptedReceiver rx(WholeTest("Scripted/9"));
    int out[2];
    ASSERT_EQ(testing::CloseOnExecPipe(out), 0);
    ::close(out[0]);  // nobody will read: every write meets EPIPE
    Child child(out[1], ClientArgs(rx, row.flags));
    ::close(out[1]);
    const auto [err, status] = child.Wait();
    EXPECT_EQ(status, 1);
    EXPECT_THAT(err,
                testing::FailureText("Failed to write output: ", testing::Cause::BrokenPipe, "\n"));
  }
}

}  // namespace
}  // namespace wavetally
