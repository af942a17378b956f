// Standard error redirected into a pipe that the test reads, for tests of
// what the program writes there. One at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wavetally::testing {

class StderrPipe {
 public:
  StderrPipe();  // redirects; ok() says whether it could
  ~StderrPipe();
  StderrPipe(const StderrPipe&) = delete;
  StderrPipe& operator=(const StderrPipe&) = delete;

  bool ok() const { return ok_; }
  // What arrived, up to `size` bytes, waiting for some; 0 once standard
  // error is back and everything has been read.
  std::size_t Read(char* buf, std::size_t size);
  // Puts standard error back. The pipe's last writer goes: Read sees the end.
  void Restore();

 private:
  bool ok_ = false;
  bool restored_ = false;
  // The system's handles or descriptors.
  std::intptr_t read_end_ = -1;
  // Windows keeps the write end; POSIX makes standard error the only one.
  [[maybe_unused]] std::intptr_t write_end_ = -1;
  std::intptr_t saved_ = -1;
};

}  // namespace wavetally::testing
