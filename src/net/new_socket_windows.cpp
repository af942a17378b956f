#include <utility>

#include "net/accept_probe_windows.hpp"
#include "net/new_socket.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

namespace {

// Whether an FD_ACCEPT was taken since the last accept; forgotten now.
bool AcceptAnnounced(SocketState* state) {
  if (state == nullptr) return false;
  const StateLock lock(*state);
  return std::exchange(state->accept_taken, false);
}

void SetAcceptSuspect(SocketState* state, bool on) {
  if (state == nullptr) return;
  const StateLock lock(*state);
  state->accept_suspect = on;
}

}  // namespace

// Not inherited by programs started later (WSA_FLAG_NO_HANDLE_INHERIT is the
// close-on-exec of Windows), and non-blocking through the event selection
// that lets waits see it (socket_events_windows.hpp).
NewSocket OpenStreamSocket(int family) {
  if (const int err = StartWinsock(); err != 0) return {Fd(), err};
  const NativeSocket s = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == InvalidSocket) return {Fd(), ::WSAGetLastError()};
  int err = 0;
  Fd fd = WatchSocket(s, 0, err);
  if (!fd.valid()) return {Fd(), err};
  return {std::move(fd), 0};
}

Accepted AcceptStream(const Fd& listener) {
  Accepted a;
  a.peer.len = sizeof a.peer.addr;
  const bool announced = AcceptAnnounced(listener.state());
  const LevelUse level(listener.state(), FD_ACCEPT);
  const NativeSocket s =
      ::accept(listener.get(), reinterpret_cast<sockaddr*>(&a.peer.addr), &a.peer.len);
  if (s == InvalidSocket) {
    a.err = ::WSAGetLastError();
    // None waiting: the listener is readable again with the next FD_ACCEPT.
    // After an FD_ACCEPT just taken, that is so on Windows (the record kept
    // one whose connections earlier accepts took, and this accept re-enabled
    // recording), but not where the record is dropped at an accept: there
    // the FD_ACCEPT came late and the next may never come.
    if (a.err == WSAEWOULDBLOCK) {
      level.WouldBlock();
      if (announced && AcceptMayGoSilent()) SetAcceptSuspect(listener.state(), true);
    }
    // The peer reset before its connection was taken: take the next one.
    a.status = a.err == WSAECONNRESET ? IoStatus::Interrupted : CallFailed(a.err).status;
    return a;
  }
  SetAcceptSuspect(listener.state(), false);  // a taken connection re-enables FD_ACCEPT everywhere
  a.err = SetNonBlockingCloseOnExec(s);
  if (a.err != 0) {
    (void)::closesocket(s);  // unusable: the error says why
    a.status = IoStatus::Failed;
    return a;
  }
  // Connected, so sends are possible until one would block: the FD_WRITE
  // that accept recorded went to the listener's selection, which the
  // socket's own replaces.
  a.fd = WatchSocket(s, FD_WRITE, a.err);
  if (!a.fd.valid()) a.status = IoStatus::Failed;
  return a;
}

}  // namespace wavetally::net
