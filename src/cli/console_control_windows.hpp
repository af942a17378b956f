// The console control events as cancellation of the run: what the handler
// that signals_windows.cpp installs does, apart from the handler itself so
// that tests can send it each event (nothing else can send Ctrl-Break or a
// console close to a test).
#pragma once

#include <windows.h>

#include <chrono>
#include <stop_token>

namespace wavetally::cli {

class ConsoleControl {
 public:
  // `close_wait`: how long a close or shutdown waits for the run's end.
  explicit ConsoleControl(std::chrono::milliseconds close_wait);
  ~ConsoleControl();
  ConsoleControl(const ConsoleControl&) = delete;
  ConsoleControl& operator=(const ConsoleControl&) = delete;

  // Handles `event` as the registered handler does; true when handled.
  // Ctrl-C and Ctrl-Break request stop and return at once, leaving the
  // process running. Close and shutdown end the process when the handler
  // returns: they request stop and wait for RunEnded, `close_wait` at most.
  // A logoff is left alone: a console program gets it only when it runs as
  // a service, where some user leaving is no reason to stop.
  bool Handle(DWORD event);

  void RunEnded();
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  HANDLE ended_;  // manual-reset event, set by RunEnded
  DWORD close_wait_ms_;
};

}  // namespace wavetally::cli
