#include "net/fd.hpp"

#include <unistd.h>

#include <cerrno>

namespace wavetally::net {

int Fd::Close() noexcept {
  if (fd_ < 0) return 0;
  // Given up even when close fails: retrying could close a reused number.
  const int fd = std::exchange(fd_, -1);
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace wavetally::net
