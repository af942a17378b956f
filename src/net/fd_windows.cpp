#include "net/fd.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

int Fd::Close() noexcept {
  if (fd_ == InvalidSocket) return 0;
  // Given up even when closesocket fails: retrying could close a reused handle.
  const NativeSocket s = std::exchange(fd_, InvalidSocket);
  // The record goes first: once closed, the handle value may be handed out
  // again at once, and the new socket's record must not be the one dropped.
  ForgetSocket(s);
  return ::closesocket(s) == 0 ? 0 : ::WSAGetLastError();
}

}  // namespace wavetally::net
