#include "net/socket_events_windows.hpp"

#include <new>

namespace wavetally::net {

namespace {

// Every network event a stream socket can have: one selection serves a
// connect, a listen and an accepted connection alike.
constexpr long kStreamEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// The events manual-reset and unset: WSAEnumNetworkEvents resets the io
// event, nothing the cancel event. Null, with the error number in `err`, on
// failure.
SocketState* NewState(bool with_io, int& err) {
  HANDLE io = nullptr;
  if (with_io) {
    io = ::WSACreateEvent();
    if (io == WSA_INVALID_EVENT) {
      err = ::WSAGetLastError();
      return nullptr;
    }
  }
  const HANDLE cancel = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (cancel == nullptr) {
    err = static_cast<int>(::GetLastError());
    if (io != nullptr) ::WSACloseEvent(io);
    return nullptr;
  }
  auto* state = new (std::nothrow) SocketState(io, cancel);
  if (state == nullptr) {
    err = ERROR_NOT_ENOUGH_MEMORY;
    if (io != nullptr) ::WSACloseEvent(io);
    ::CloseHandle(cancel);
  }
  return state;
}

}  // namespace

SocketState::~SocketState() {
  if (io != nullptr) ::WSACloseEvent(io);
  ::CloseHandle(cancel);
}

int StartWinsock() noexcept {
  static const int err = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
  }();
  return err;
}

Fd WatchSocket(NativeSocket s, long assumed, int& err) noexcept {
  SocketState* state = NewState(true, err);
  if (state == nullptr) {
    (void)::closesocket(s);
    return Fd();
  }
  state->seen = assumed;
  Fd fd(s, state);
  // Made once for the socket's life: a second call would clear the record.
  // It also makes the socket non-blocking, and on an accepted socket it
  // replaces the selection taken over from the listener, whose event the
  // socket would otherwise set.
  if (::WSAEventSelect(s, state->io, kStreamEvents) != 0) {
    err = ::WSAGetLastError();
    return Fd();  // `fd` closes the socket
  }
  return fd;
}

Fd WatchCancelOnly(NativeSocket s, int& err) noexcept {
  SocketState* state = NewState(false, err);
  if (state == nullptr) {
    (void)::closesocket(s);
    return Fd();
  }
  return Fd(s, state);
}

int TakeEvents(SocketState& state, NativeSocket s, const Sleeper* self) noexcept {
  WSANETWORKEVENTS got{};
  // Hands the record over, clears it and resets the io event at once, so
  // the next event sets the io event again.
  if (::WSAEnumNetworkEvents(s, state.io, &got) != 0) return ::WSAGetLastError();
  if (got.lNetworkEvents == 0) return 0;
  if ((got.lNetworkEvents & FD_CONNECT) != 0) state.connect_error = got.iErrorCode[FD_CONNECT_BIT];
  if ((got.lNetworkEvents & FD_CLOSE) != 0) state.close_error = got.iErrorCode[FD_CLOSE_BIT];
  state.seen |= got.lNetworkEvents;
  if ((got.lNetworkEvents & FD_ACCEPT) != 0) state.accept_taken = true;
  state.takings.fetch_add(1);
  // Another thread may have found nothing it wanted and be on its way to
  // sleep on the io event just reset: its kick event wakes it instead.
  for (const Sleeper* other = state.sleepers; other != nullptr; other = other->next) {
    if (other != self) ::SetEvent(other->kick);
  }
  return 0;
}

void LevelUse::WouldBlock() const noexcept {
  if (state_ == nullptr) return;
  const StateLock lock(*state_);
  // An event taken while the call ran may be newer than what it found.
  if (state_->takings.load() == takings_) state_->seen &= ~bits_;
}

namespace {

std::atomic<std::uint64_t> g_accept_rescues{0};

}  // namespace

std::uint64_t AcceptRescues() noexcept {
  return g_accept_rescues.load();
}

void CountAcceptRescue() noexcept {
  g_accept_rescues.fetch_add(1);
}

int CancelWaits(SocketState* state) noexcept {
  if (state == nullptr) return 0;  // no wait takes a socket without one
  state->cancelled.store(true);
  return ::SetEvent(state->cancel) ? 0 : static_cast<int>(::GetLastError());
}

}  // namespace wavetally::net
