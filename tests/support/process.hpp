// Runs the built executable as a child process with its output captured,
// for end-to-end tests. Every wait is bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace wavetally::testing {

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

}  // namespace wavetally::testing
