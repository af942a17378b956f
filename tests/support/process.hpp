// Runs the built executable as a child process with its output captured,
// for end-to-end tests. Every wait is bounded.
#pragma once

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/causes.hpp"

namespace wavetally::testing {

// The program the process tests start. By default this build's own
// executable; WAVETALLY_TEST_EXE names another one instead (another
// platform's build, through a wrapper that runs it, e.g. under Wine), with
// WAVETALLY_TEST_EXE_NAME the argv[0] that program sees and
// WAVETALLY_TEST_EXE_PLATFORM its platform ("windows", or "linux-musl" for
// a static Linux build on musl), so that the same tests check both builds.
struct TargetProgram {
  std::string path;
  std::string name;      // what it sees as argv[0], as the usage text shows it
  bool foreign = false;  // another build than this one: its system texts may differ
};
// `built`: this build's executable (WAVETALLY_EXE).
const TargetProgram& Target(const std::string& built);

// The target program's words for `cause` where they are known: this build's
// own, or musl's for a "linux-musl" build; none for another system's, which
// words it in its own language.
std::optional<std::string> TargetCauseText(Cause cause);

// A failure's text: `prefix`, the target program's words for `cause`,
// `suffix`. The cause is matched exactly where its words are known (see
// TargetCauseText); elsewhere only its presence is checked.
::testing::Matcher<std::string> FailureText(const std::string& prefix, Cause cause,
                                            const std::string& suffix);

// qemu-user hands back SO_ERROR's error number in the host's numbering,
// untranslated: on a target that numbers its errors otherwise (MIPS), a
// refused connect, whose cause comes from SO_ERROR, reads as other words.
// True when the target runs under qemu-user and `text` ends in `before`,
// other words than the target's for `cause`, and a line break. A test then
// checks the rest and skips at its end with kQemuSoErrorSkip.
bool QemuGarbledCause(const std::string& text, const std::string& before, Cause cause);
inline constexpr const char* kQemuSoErrorSkip =
    "qemu-user hands back SO_ERROR's error number in the host's numbering, untranslated: "
    "a refused connect reads as another error where the target numbers errors otherwise";

// A regular expression for a whole report from our receiver, after its
// blank line, for the host and port `where` (itself a pattern).
inline std::string ReportPattern(const std::string& where) {
  return "\nResults for " + where +
         "\n"
         "  Server:    WaveTallyCLI/0\\.1\n"
         "  Ping:      [0-9]+\\.[0-9][0-9] ms\n"
         "  Jitter:    [0-9]+\\.[0-9][0-9] ms\n"
         "  Download:  [1-9][0-9]*\\.[0-9][0-9] Mbps\n"
         "  Upload:    [1-9][0-9]*\\.[0-9][0-9] Mbps\n"
         "  Duration:  [0-9]+\\.[0-9]s\n";
}

// The command that starts `path` with argv[0] = `name` and the arguments:
// the file to exec first, then the argv to give it. In a build whose
// programs run under qemu-user, this build's executable (WAVETALLY_EXE)
// starts through the build's qemu-run, with qemu-user's -0 for argv[0]
// (tests/CMakeLists.txt); anything else starts as it is.
std::vector<std::string> CommandLine(const std::string& path, const std::string& name,
                                     const std::vector<std::string>& args);

struct ProcessResult {
  int status = -1;  // exit status; -1 when killed by a signal or timed out
  std::string out;
  std::string err;
};

class Process {
 public:
  // Starts `path` with argv[0] = `name` and the given arguments.
  Process(const std::string& path, const std::string& name, const std::vector<std::string>& args);
  ~Process();  // kills the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads the output until standard error (or standard output) holds `text`
  // or `timeout` passes; true if found.
  bool WaitForErr(const std::string& text, std::chrono::milliseconds timeout);
  bool WaitForOut(const std::string& text, std::chrono::milliseconds timeout);
  void Signal(int sig);
  int pid() const { return pid_; }
  // Waits for the exit, collecting the rest of the output; kills the child
  // after `timeout`.
  ProcessResult Wait(std::chrono::milliseconds timeout);

 private:
  void Pump(std::chrono::milliseconds timeout);
  bool WaitFor(const std::string& in, const std::string& text, std::chrono::milliseconds timeout);

  int pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  ProcessResult result_;
};

// Starts, waits (bounded) and returns the outcome.
ProcessResult Run(const std::string& path, const std::string& name,
                  const std::vector<std::string>& args,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A port at random from a range below Linux's default ephemeral ports (32768
// up), where the ports the kernel hands out to outgoing connections and to
// port-0 listeners do not land.
std::uint16_t RandomReceiverPort();

// The executable in receiver mode on a port of its own. The receiver refuses
// -port 0, so a test cannot ask the kernel for a port; and a port found free
// by a test may be taken before the receiver binds it. So the receiver binds
// first: a port is picked, and when the receiver reports it taken ("address
// already in use"), another, a bounded number of times. The port is the one
// named in its start line.
class ReceiverProcess {
 public:
  using PortChooser = std::function<std::uint16_t()>;

  // Starts `path` with "-port N" and then `extra`; waits for the start line.
  explicit ReceiverProcess(const std::string& path, const std::vector<std::string>& extra = {},
                           PortChooser choose = RandomReceiverPort);

  // False when no try got as far as the start line; failure() says why.
  bool started() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // The last try's process: the running receiver once started.
  Process& process() { return *process_; }
  int tries() const { return tries_; }
  const std::string& failure() const { return failure_; }

 private:
  std::unique_ptr<Process> process_;
  std::uint16_t port_ = 0;
  int tries_ = 0;
  std::string failure_;
};

}  // namespace wavetally::testing
