#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <system_error>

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

HANDLE ManualResetEvent() {
  return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

}  // namespace

ConsoleControl::ConsoleControl(std::chrono::milliseconds close_wait)
    : requested_(ManualResetEvent()),
      ended_(ManualResetEvent()),
      quit_(ManualResetEvent()),
      close_wait_ms_(static_cast<DWORD>(close_wait.count())) {}

ConsoleControl::~ConsoleControl() {
  if (watcher_.joinable()) {
    ::SetEvent(quit_);
    watcher_.join();
  }
  for (const HANDLE h : {requested_, ended_, quit_}) {
    if (h != nullptr) ::CloseHandle(h);
  }
}

bool ConsoleControl::Start() {
  if (watcher_.joinable()) return true;
  if (requested_ == nullptr || quit_ == nullptr) return false;
  try {
    watcher_ = std::thread(&ConsoleControl::Watch, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ConsoleControl::Watch() {
  const HANDLE events[] = {requested_, quit_};
  if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) {
    source_.RequestStop();
  }
}

bool ConsoleControl::Handle(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      ::SetEvent(requested_);
      return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      ::SetEvent(requested_);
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
  if (ended_ != nullptr) ::SetEvent(ended_);
}

// An event that comes before CancelOnSignal waits for it. A Ctrl-C that
// whoever started us turned off (start /b, a new process group, or their
// own SetConsoleCtrlHandler(NULL, TRUE), which children inherit) reaches no
// handler, and stays off as long as nothing here calls that with FALSE;
// Ctrl-Break always comes through.
void BlockSignals() {
  (void)Control();
  (void)::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

base::StopToken CancelOnSignal() {
  if (!Control().Start()) {
    // Nobody to take the events: Ctrl-C ends the process the default way,
    // as on POSIX when the signal thread cannot start.
    (void)::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  }
  return Control().token();
}

void RunEnded() {
  Control().RunEnded();
}

}  // namespace wavetally::cli
