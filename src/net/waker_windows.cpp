#include "net/errors.hpp"
#include "net/socket_events_windows.hpp"
#include "net/waker.hpp"

namespace wavetally::net {

// A socket that is never used stands for the waker in waits: its state has
// a cancel event and nothing else, and Wake sets it for good.
base::Result<Waker> Waker::Open() {
  if (const int err = StartWinsock(); err != 0) {
    return base::Fail(base::Wrap("WSAStartup", ErrnoError(err)));
  }
  const NativeSocket s =
      ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == InvalidSocket) {
    const int err = ::WSAGetLastError();  // before building the error, which may change it
    return base::Fail(base::Wrap("socket", ErrnoError(err)));
  }
  int err = 0;
  Fd handle = WatchCancelOnly(s, err);
  if (!handle.valid()) return base::Fail(base::Wrap("CreateEvent", ErrnoError(err)));
  return Waker(std::move(handle), Fd());
}

void Waker::Wake() const noexcept {
  (void)CancelWaits(read_.state());  // best effort
}

}  // namespace wavetally::net
