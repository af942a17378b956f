// A block of bytes that is also held in a sealed in-memory file, so that a
// socket can send it again and again straight from the kernel's copy
// (sendfile) instead of copying it from user space for every send.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace wavetally::base {

class SealedBlock {
 public:
  // Takes the bytes; the file is made when the platform allows (fd() is -1
  // otherwise, and senders fall back to the bytes).
  SealedBlock(std::unique_ptr<char[]> bytes, std::size_t size);
  ~SealedBlock();
  SealedBlock(const SealedBlock&) = delete;
  SealedBlock& operator=(const SealedBlock&) = delete;

  std::string_view bytes() const { return {bytes_.get(), size_}; }
  // The sealed file holding the same bytes at offset 0, or -1.
  int fd() const { return fd_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
  int fd_ = -1;
};

}  // namespace wavetally::base
