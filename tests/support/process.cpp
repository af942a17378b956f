#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string_view>

#include "support/emulator.hpp"
#include "support/pipe.hpp"

namespace wavetally::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Reads what is available from `fd` into `into`; false once it is closed.
bool Drain(int& fd, std::string& into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR)) continue;
    if (n < 0 && errno == EAGAIN) return true;
    ::close(fd);
    fd = -1;
    return false;
  }
}

}  // namespace

// qemu-run execs qemu, which runs the program in its own process: the
// child's pid is the program's, and a signal sent to it reaches the program.
std::vector<std::string> CommandLine(const std::string& path, const std::string& name,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> command = {path, name};
#if defined(WAVETALLY_EXE_EMULATOR) && defined(WAVETALLY_EXE)
  if (path == WAVETALLY_EXE) {
    command = {WAVETALLY_EXE_EMULATOR, WAVETALLY_EXE_EMULATOR, "-0", name, path};
  }
#endif
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

Process::Process(const std::string& path, const std::string& name,
                 const std::vector<std::string>& args) {
  int out[2];
  int err[2];
  if (CloseOnExecPipe(out) != 0 || CloseOnExecPipe(err) != 0) {
    throw std::runtime_error("pipe");
  }
  // Made before the fork: the child of a threaded program only execs.
  const std::vector<std::string> command = CommandLine(path, name, args);
  std::vector<char*> argv;
  for (std::size_t i = 1; i < command.size(); ++i)
    argv.push_back(const_cast<char*>(command[i].c_str()));
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(command[0].c_str(), argv.data());
    std::_Exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  ::fcntl(out_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void Process::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (::poll(fds, 2, static_cast<int>(timeout.count())) <= 0) return;
  if (out_fd_ >= 0 && fds[0].revents != 0) Drain(out_fd_, result_.out);
  if (err_fd_ >= 0 && fds[1].revents != 0) Drain(err_fd_, result_.err);
}

bool Process::WaitForErr(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(result_.err, text, timeout);
}

bool Process::WaitForOut(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor(result_.out, text, timeout);
}

bool Process::WaitFor(const std::string& in, const std::string& text,
                      std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while (in.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return false;
    Pump(std::min(left, std::chrono::milliseconds(50)));
  }
  return true;
}

void Process::Signal(int sig) {
  ::kill(pid_, sig);
}

ProcessResult Process::Wait(std::chrono::milliseconds timeout) {
  const auto until = Clock::now() + timeout;
  while ((out_fd_ >= 0 || err_fd_ >= 0) && Clock::now() < until) {
    Pump(std::chrono::milliseconds(50));
  }
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= until) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      result_.status = -1;
      pid_ = -1;
      return result_;
    }
    ::usleep(10000);
  }
  pid_ = -1;
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result_;
}

std::uint16_t RandomReceiverPort() {
  // Seeded apart in every process: many test processes pick at once.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<std::uint16_t>{20000, 32767}(engine);
}

ReceiverProcess::ReceiverProcess(const std::string& path, const std::vector<std::string>& extra,
                                 PortChooser choose) {
  // Enough that a crowded range still yields a port; a fault other than a
  // taken port ends the tries at once.
  constexpr int kMaxTries = 20;
  while (tries_ < kMaxTries) {
    ++tries_;
    const std::string port = std::to_string(choose());
    std::vector<std::string> args = {"-port", port};
    args.insert(args.end(), extra.begin(), extra.end());
    process_ = std::make_unique<Process>(path, "wavetally", args);
    if (process_->WaitForErr("Wave Tally receiver listening on :" + port + " (protocol v1)\n",
                             std::chrono::seconds(10))) {
      port_ = static_cast<std::uint16_t>(std::stoi(port));
      return;
    }
    const ProcessResult r = process_->Wait(std::chrono::seconds(2));
    failure_ =
        "receiver on port " + port + " (exit status " + std::to_string(r.status) + "): " + r.err;
    // A taken port fails the bind; the words for it are the platform's own.
    if (r.err.find(": listen tcp :" + port + ": bind: ") == std::string::npos) return;
  }
}

const TargetProgram& Target(const std::string& built) {
  static const TargetProgram target = [&] {
    const char* other = std::getenv("WAVETALLY_TEST_EXE");
    if (other == nullptr || *other == '\0') return TargetProgram{built, "wavetally", false};
    const char* name = std::getenv("WAVETALLY_TEST_EXE_NAME");
    const char* platform = std::getenv("WAVETALLY_TEST_EXE_PLATFORM");
    return TargetProgram{other, name != nullptr ? name : "wavetally",
                         platform != nullptr && *platform != '\0'};
  }();
  return target;
}

std::optional<std::string> TargetCauseText(Cause cause) {
  const char* target = std::getenv("WAVETALLY_TEST_EXE_PLATFORM");
  if (target == nullptr || *target == '\0') return CauseText(cause);
  if (std::string_view(target) != "linux-musl") return std::nullopt;
  // musl's strerror table, lower-cased as ErrnoText does.
  switch (cause) {
    case Cause::ConnectionRefused:
      return "connection refused";
    case Cause::ConnectionReset:
      return "connection reset by peer";
    case Cause::BrokenPipe:
      return "broken pipe";
    case Cause::AddressInUse:
      return "address in use";
    case Cause::TooManyOpenFiles:
      return "no file descriptors available";
  }
  return std::nullopt;
}

::testing::Matcher<std::string> FailureText(const std::string& prefix, Cause cause,
                                            const std::string& suffix) {
  if (const auto text = TargetCauseText(cause)) return ::testing::Eq(prefix + *text + suffix);
  return ::testing::AllOf(::testing::StartsWith(prefix), ::testing::EndsWith(suffix),
                          ::testing::SizeIs(::testing::Gt(prefix.size() + suffix.size())));
}

bool QemuGarbledCause(const std::string& text, const std::string& before, Cause cause) {
  if (!TargetUnderQemuUser() || cause != Cause::ConnectionRefused) return false;
  const std::size_t at = text.rfind(before);
  if (at == std::string::npos) return false;
  const std::string words = text.substr(at + before.size());
  if (words.size() < 2 || words.find('\n') != words.size() - 1) return false;
  const auto exact = TargetCauseText(cause);
  return !exact || words != *exact + "\n";
}

ProcessResult Run(const std::string& path, const std::string& name,
                  const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  Process p(path, name, args);
  return p.Wait(timeout);
}

}  // namespace wavetally::testing
