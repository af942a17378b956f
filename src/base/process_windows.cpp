#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>

#include "base/process.hpp"

namespace wavetally::base {

namespace {

// The console's output code page before SetUpProcess, 0 when it made no change.
std::atomic<UINT> saved_output_cp{0};

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void SetUpProcess() {
  // The program's own output goes past the C runtime (WriteFully); what
  // still goes through it keeps LF line ends all the same. A process
  // started without the streams has no descriptors for them.
  for (FILE* stream : {stdout, stderr}) {
    if (const int fd = _fileno(stream); fd >= 0) (void)_setmode(fd, _O_BINARY);
  }

  // Texts are UTF-8. The code page belongs to the console, not to the
  // process, so it is changed only when output goes there, and put back.
  if (IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)) || IsConsole(::GetStdHandle(STD_ERROR_HANDLE))) {
    const UINT old = ::GetConsoleOutputCP();
    if (old != 0 && old != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) saved_output_cp = old;
  }

  // Timed waits (condition variables, socket waits) count in the system's
  // timer ticks, 15.6 ms unless a process asks for finer ones. The clocks
  // themselves read the performance counter and need nothing.
  (void)::timeBeginPeriod(1);
}

void RestoreProcess() {
  if (const UINT old = saved_output_cp.exchange(0); old != 0) (void)::SetConsoleOutputCP(old);
}

}  // namespace wavetally::base
