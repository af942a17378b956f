#include "net/new_socket.hpp"
#include "net/socket_events_windows.hpp"

namespace wavetally::net {

// Not inherited by programs started later (WSA_FLAG_NO_HANDLE_INHERIT is the
// close-on-exec of Windows), non-blocking, and with the record that lets a
// wait on it be ended from another thread (socket_events_windows.hpp).
NewSocket OpenStreamSocket(int family) {
  if (const int err = StartWinsock(); err != 0) return {Fd(), err};
  Fd fd(::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
  if (!fd.valid()) return {Fd(), ::WSAGetLastError()};
  if (const int err = SetNonBlockingCloseOnExec(fd.get()); err != 0) return {Fd(), err};
  if (const int err = TrackSocket(fd.get(), false); err != 0) return {Fd(), err};
  return {std::move(fd), 0};
}

Accepted AcceptStream(NativeSocket listener) {
  Accepted a;
  a.peer.len = sizeof a.peer.addr;
  a.fd = Fd(::accept(listener, reinterpret_cast<sockaddr*>(&a.peer.addr), &a.peer.len));
  if (!a.fd.valid()) {
    a.err = ::WSAGetLastError();
    // The peer reset before its connection was taken: take the next one.
    a.status = a.err == WSAECONNRESET ? IoStatus::Interrupted : CallFailed(a.err).status;
    return a;
  }
  a.err = SetNonBlockingCloseOnExec(a.fd.get());
  if (a.err == 0) a.err = TrackSocket(a.fd.get(), false);
  if (a.err == 0) return a;
  (void)a.fd.Close();  // unusable: the error says why
  a.status = IoStatus::Failed;
  return a;
}

}  // namespace wavetally::net
