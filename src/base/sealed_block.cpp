#include "base/sealed_block.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace wavetally::base {

namespace {

// A sealed memory file with `data`, or -1. Sealed so that what goes out can
// never change under a send in progress.
int MakeSealedFile(std::string_view data) {
  const int fd = ::memfd_create("wavetally-block", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SealedBlock::SealedBlock(std::unique_ptr<char[]> bytes, std::size_t size)
    : bytes_(std::move(bytes)), size_(size), fd_(MakeSealedFile(this->bytes())) {}

SealedBlock::~SealedBlock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace wavetally::base
