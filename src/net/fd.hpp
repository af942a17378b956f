// A descriptor with one owner: closed exactly once, by Close or by the
// destructor, so a number the kernel has handed out again is never touched.
#pragma once

#include <utility>

namespace wavetally::net {

class Fd {
 public:
  Fd() = default;
  // Takes `fd` (negative: none, as a failed socket() returns).
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      (void)Close();  // replaced: nobody to tell
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { (void)Close(); }  // destructor: nobody to tell

  // The number, for system calls; -1 once closed. Never close it directly.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes now: 0, or the errno of close. Later calls do nothing.
  [[nodiscard]] int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace wavetally::net
