#include "net/fd.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

int Fd::Close() noexcept {
  SocketState* const state = std::exchange(state_, nullptr);
  int err = 0;
  if (fd_ != InvalidSocket) {
    // Given up even when closesocket fails: retrying could close a reused
    // handle.
    const NativeSocket s = std::exchange(fd_, InvalidSocket);
    err = ::closesocket(s) == 0 ? 0 : ::WSAGetLastError();
  }
  // After the socket: until then it could still set its io event, whose
  // handle value may be handed out again once closed.
  delete state;
  return err;
}

}  // namespace wavetally::net
