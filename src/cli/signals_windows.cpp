#include <windows.h>

#include <chrono>

#include "cli/console_control_windows.hpp"
#include "cli/signals.hpp"

namespace wavetally::cli {

namespace {

// Windows ends a process that is still in its close handler after 5 s.
constexpr std::chrono::milliseconds kCloseWait{4000};

// Lives as long as the process: the handler runs on a thread of the
// system's until the very end.
ConsoleControl& Control() {
  static auto* const control = new ConsoleControl(kCloseWait);
  return *control;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  return Control().Handle(event) ? TRUE : FALSE;
}

}  // namespace

ConsoleControl::ConsoleControl(std::chrono::milliseconds close_wait)
    : ended_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      close_wait_ms_(static_cast<DWORD>(close_wait.count())) {}

ConsoleControl::~ConsoleControl() {
  if (ended_ != nullptr) ::CloseHandle(ended_);
}

bool ConsoleControl::Handle(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      source_.request_stop();
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      source_.request_stop();
      // Without the event there is nothing to wait on; wait out the time.
      if (ended_ != nullptr) {
        (void)::WaitForSingleObject(ended_, close_wait_ms_);
      } else {
        ::Sleep(close_wait_ms_);
      }
      return true;
    case CTRL_LOGOFF_EVENT:
      return true;
    default:
      return false;
  }
}

void ConsoleControl::RunEnded() {
  if (ended_ != nullptr) (void)::SetEvent(ended_);
}

// A failure to install leaves Ctrl-C ending the process the default way, as
// on POSIX when the signal thread cannot start.
void BlockSignals() {
  (void)Control();
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

std::stop_token CancelOnSignal() {
  return Control().token();
}

void RunEnded() {
  Control().RunEnded();
}

}  // namespace wavetally::cli
