// A handle that Wake makes readable for good, so that a wait on a socket
// also ends on a request from another thread.
#pragma once

#include <utility>

#include "base/result.hpp"
#include "net/fd.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

class Waker {
 public:
  // None: Wake does nothing and there is nothing to wait for.
  Waker() = default;
  // Errors name the failing call: "eventfd: too many open files".
  static base::Result<Waker> Open();

  bool valid() const { return read_.valid(); }
  // Wait on this for readable.
  const Fd& handle() const { return read_; }
  // Safe from any thread, and more than once.
  void Wake() const noexcept;

 private:
  Waker(Fd read, Fd write) : read_(std::move(read)), write_(std::move(write)) {}

  Fd read_;
  Fd write_;  // where the platform writes elsewhere than it reads; else none
};

}  // namespace wavetally::net
