#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <cstdio>
#include <initializer_list>

#include "base/process.hpp"

namespace wavetally::base {

void SetUpProcess() {
  // The program's own output goes past the C runtime (WriteFully); what
  // still goes through it keeps LF line ends all the same. A process
  // started without the streams has no descriptors for them.
  for (FILE* stream : {stdout, stderr}) {
    if (const int fd = _fileno(stream); fd >= 0) (void)_setmode(fd, _O_BINARY);
  }

  // Timed waits (condition variables, socket waits) count in the system's
  // timer ticks, 15.6 ms unless a process asks for finer ones. The clocks
  // themselves read the performance counter and need nothing.
  (void)::timeBeginPeriod(1);
}

}  // namespace wavetally::base
