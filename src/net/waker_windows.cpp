#include "net/errors.hpp"
#include "net/socket_events_windows.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

// A socket that is never used stands for the waker in waits: its record has
// a cancel event and nothing else, and Wake sets it for good.
base::Result<Waker> Waker::Open() {
  if (const int err = StartWinsock(); err != 0) {
    return base::Fail(base::Wrap("WSAStartup", ErrnoError(err)));
  }
  Fd handle(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
  if (!handle.valid()) {
    const int err = ::WSAGetLastError();  // before building the error, which may change it
    return base::Fail(base::Wrap("socket", ErrnoError(err)));
  }
  if (const int err = TrackSocket(handle.get(), true); err != 0) {
    return base::Fail(base::Wrap("CreateEvent", ErrnoError(err)));
  }
  return Waker(std::move(handle), Fd());
}

void Waker::Wake() const noexcept {
  if (read_.valid()) (void)CancelWaits(read_.get());  // best effort
}

}  // namespace wavetally::net
