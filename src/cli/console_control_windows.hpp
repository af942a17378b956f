// The console control events as cancellation of the run: what the handler
// that signals_windows.cpp installs does, apart from the handler itself so
// that tests can send it each event (nothing else can send Ctrl-Break or a
// console close to a test).
#pragma once

#include <windows.h>

#include <chrono>
#include <thread>

#include "base/stop.hpp"

namespace wavetally::cli {

class ConsoleControl {
 public:
  // `close_wait`: how long a close or shutdown waits for the run's end.
  explicit ConsoleControl(std::chrono::milliseconds close_wait);
  ~ConsoleControl();
  ConsoleControl(const ConsoleControl&) = delete;
  ConsoleControl& operator=(const ConsoleControl&) = delete;

  // Starts the thread that turns the first event into the stop request;
  // false when it cannot start.
  bool Start();

  // Handles `event` as the registered handler does; true when handled.
  // Ctrl-C and Ctrl-Break ask for the stop and return at once, leaving the
  // process running. Close and shutdown end the process when the handler
  // returns: they ask for the stop and wait for RunEnded, `close_wait` at
  // most. A logoff is left alone: a console program gets it only when it
  // runs as a service, where some user leaving is no reason to stop.
  //
  // The handler runs on a thread of the system's, which the C++ runtime
  // does not know: it only sets and waits for events, and the stop request
  // (which runs the run's stop callbacks) is made on the thread Start made.
  bool Handle(DWORD event);

  void RunEnded();
  base::StopToken token() const { return source_.Token(); }

 private:
  void Watch();

  base::StopSource source_;
  HANDLE requested_;  // manual-reset events: an interrupt or terminate came,
  HANDLE ended_;      // the run has ended,
  HANDLE quit_;       // the watcher is to end
  DWORD close_wait_ms_;
  std::thread watcher_;
};

}  // namespace wavetally::cli
