// A pipe whose ends a child process does not inherit, the same on every
// POSIX system (pipe2 is not one of them everywhere).
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace wavetally::testing {

// 0, or -1 with both ends closed.
inline int CloseOnExecPipe(int fds[2]) {
  if (::pipe(fds) != 0) return -1;
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      return -1;
    }
  }
  return 0;
}

}  // namespace wavetally::testing
