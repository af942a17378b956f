// Detached threads with a chosen stack size. The receiver runs one per
// connection; the default 8 MiB stack would make a thousand of them cost
// gigabytes of address space.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "base/errno_text.hpp"

namespace wavetally::server {

namespace detail {

int StartDetachedThread(std::size_t stack_size, void* (*entry)(void*), void* arg);

template <typename F>
void* RunTask(void* arg) {
  std::unique_ptr<F> task(static_cast<F*>(arg));
  (*task)();
  return nullptr;
}

}  // namespace detail

// Runs `task` on a new detached thread. Returns 0, or the system's error
// number (for base::ErrnoText) when the thread cannot be started; `task` is
// then destroyed on this thread.
template <typename F>
int StartDetached(std::size_t stack_size, F task) {
  auto owned = std::unique_ptr<F>(new (std::nothrow) F(std::move(task)));
  if (!owned) return base::OutOfMemoryErrno();
  const int err = detail::StartDetachedThread(stack_size, &detail::RunTask<F>, owned.get());
  if (err == 0) (void)owned.release();  // the thread owns it now
  return err;
}

}  // namespace wavetally::server
