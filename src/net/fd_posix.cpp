#include <unistd.h>

#include <cerrno>

#include "net/fd.hpp"

namespace wavetally::net {

int Fd::Close() noexcept {
  if (fd_ == InvalidSocket) return 0;
  // Given up even when close fails: retrying could close a reused number.
  const int fd = std::exchange(fd_, InvalidSocket);
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace wavetally::net
