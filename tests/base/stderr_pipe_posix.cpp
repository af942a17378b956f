#include <unistd.h>

#include "stderr_pipe.hpp"

namespace wavetally::testing {

StderrPipe::StderrPipe() {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const int saved = ::dup(STDERR_FILENO);
  if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) != STDERR_FILENO) {
    if (saved >= 0) ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);  // standard error is now the only writer
  read_end_ = fds[0];
  saved_ = saved;
  ok_ = true;
}

StderrPipe::~StderrPipe() {
  Restore();
  if (ok_) ::close(static_cast<int>(read_end_));
}

std::size_t StderrPipe::Read(char* buf, std::size_t size) {
  const ssize_t n = ::read(static_cast<int>(read_end_), buf, size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void StderrPipe::Restore() {
  if (!ok_ || restored_) return;
  restored_ = true;
  ::dup2(static_cast<int>(saved_), STDERR_FILENO);
  ::close(static_cast<int>(saved_));
}

}  // namespace wavetally::testing
