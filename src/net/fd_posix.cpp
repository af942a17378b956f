#include <unistd.h>

#include <cerrno>

#include "net/fd.hpp"

namespace wavetally::net {

// A descriptor here carries no state of its own: poll needs none.
int Fd::Close() noexcept {
  if (fd_ == InvalidSocket) return 0;
  // Given up even when close fails: retrying could close a reused number.
  const int fd = std::exchange(fd_, InvalidSocket);
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace wavetally::net
