// A socket with one owner: closed exactly once, by Close or by the
// destructor, so a number the kernel has handed out again is never touched.
#pragma once

#include <utility>

#include "net/native_socket.hpp"

namespace wavetally::net {

// What a platform keeps beside a socket for waiting on it (defined by the
// platform files that need one; never made where none does).
struct SocketState;

class Fd {
 public:
  Fd() = default;
  // Takes `fd` (InvalidSocket: none, as a failed socket() returns).
  explicit Fd(NativeSocket fd) noexcept : fd_(fd) {}
  // Takes `fd` and the platform's `state` for it, freed with the socket.
  Fd(NativeSocket fd, SocketState* state) noexcept : fd_(fd), state_(state) {}
  Fd(Fd&& other) noexcept
      : fd_(std::exchange(other.fd_, InvalidSocket)),
        state_(std::exchange(other.state_, nullptr)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      (void)Close();  // replaced: nobody to tell
      fd_ = std::exchange(other.fd_, InvalidSocket);
      state_ = std::exchange(other.state_, nullptr);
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
  // The platform's state for this socket; null where it keeps none.
  SocketState* state() const { return state_; }

  // Closes now: 0, or the system's error number. Later calls do nothing.
  [[nodiscard]] int Close() noexcept;

 private:
  NativeSocket fd_ = InvalidSocket;
  SocketState* state_ = nullptr;
};

}  // namespace wavetally::net
