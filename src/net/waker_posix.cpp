#include <unistd.h>

#include <cerrno>

#include "net/errors.hpp"
#include "net/socket_calls.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

// A pipe: its read end is waited on, its write end written. Both ends are
// non-blocking, so a Wake never blocks on a full pipe.
base::Result<Waker> Waker::Open() {
  int ends[2];
  if (::pipe(ends) != 0) {
    const int err = errno;  // before building the error, which may change it
    return base::Fail(base::Wrap("pipe", ErrnoError(err)));
  }
  Fd read(ends[0]);
  Fd write(ends[1]);
  for (const Fd* end : {&read, &write}) {
    if (const int err = SetNonBlockingCloseOnExec(end->get()); err != 0) {
      return base::Fail(base::Wrap("fcntl", ErrnoError(err)));
    }
  }
  return Waker(std::move(read), std::move(write));
}

void Waker::Wake() const noexcept {
  const char one = 1;
  if (write_.valid()) (void)::write(write_.get(), &one, sizeof one);  // best effort
}

}  // namespace wavetally::net
