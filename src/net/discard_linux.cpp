#include <sys/socket.h>

#include <cerrno>

#include "net/discard.hpp"

namespace wavetally::net {

namespace {

// The errors by which a kernel says it cannot discard received data on this
// socket, as opposed to a failing connection.
bool Unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP;
}

}  // namespace

IoResult ReceiveDiscard(const Fd& s, std::span<char> buf, bool& refused) {
  if (!refused) {
    // MSG_TRUNC on a TCP socket drops the bytes in the kernel; the count
    // never exceeds buf.size().
    const ssize_t n = ::recv(s.get(), buf.data(), buf.size(), MSG_TRUNC);
    if (n >= 0) return {IoStatus::Done, static_cast<std::size_t>(n), 0};
    const int err = errno;
    if (!Unsupported(err)) return CallFailed(err);
    refused = true;
  }
  return Receive(s, buf);
}

}  // namespace wavetally::net
