#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "net/errors.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

// One eventfd, read and written.
base::Result<Waker> Waker::Open() {
  Fd event(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!event.valid()) {
    const int err = errno;  // before building the error, which may change it
    return base::Fail(base::Wrap("eventfd", ErrnoError(err)));
  }
  return Waker(std::move(event), Fd());
}

void Waker::Wake() const noexcept {
  const std::uint64_t one = 1;
  if (read_.valid()) (void)::write(read_.get(), &one, sizeof one);  // best effort
}

}  // namespace wavetally::net
