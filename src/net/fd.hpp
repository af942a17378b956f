// A socket with one owner: closed exactly once, by Close or by the
// destructor, so a number the kernel has handed out again is never touched.
#pragma once

#include <utility>

#include "net/native_socket.hpp"

namespace wavetally::net {

class Fd {
 public:
  Fd() = default;
  // Takes `fd` (InvalidSocket: none, as a failed socket() returns).
  explicit Fd(NativeSocket fd) noexcept : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, InvalidSocket)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      (void)Close();  // replaced: nobody to tell
      fd_ = std::exchange(other.fd_, InvalidSocket);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { (void)Close(); }  // destructor: nobody to tell

  // The handle, for system calls; InvalidSocket once closed. Never close it
  // directly.
  NativeSocket get() const { return fd_; }
  bool valid() const { return fd_ != InvalidSocket; }

  // Closes now: 0, or the system's error number. Later calls do nothing.
  [[nodiscard]] int Close() noexcept;

 private:
  NativeSocket fd_ = InvalidSocket;
};

}  // namespace wavetally::net
