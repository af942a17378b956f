// What the Windows platform files keep beside each socket, so that a wait on
// it can be ended from another thread.
//
// Linux ends a poll blocked on a socket when another thread shuts the socket
// down. Windows does not: a local shutdown is no network event, and waits
// (select, WSAPoll, WSAEventSelect) only see what the peer does. So every
// socket gets two events: the one WSAEventSelect sets on network events, and
// a manual-reset cancel event that ShutdownBoth and StopListening set before
// they shut the socket down, and that every wait on the socket also waits on.
// It stays set, as a shut-down socket stays ready on Linux. A Waker is such a
// record with a cancel event only.
//
// The shared code hands the platform nothing but the socket handle, so the
// records are kept here by handle: made fresh when a socket is made or
// accepted, dropped by Fd::Close before the handle is closed. A handle value
// that Windows hands out again thus never finds the record of the socket that
// had it before.
#pragma once

#include <atomic>
#include <memory>

#include "net/native_socket.hpp"

namespace wavetally::net {

class SocketEvents {
 public:
  SocketEvents(HANDLE io, HANDLE cancel) : io_(io), cancel_(cancel) {}
  ~SocketEvents();
  SocketEvents(const SocketEvents&) = delete;
  SocketEvents& operator=(const SocketEvents&) = delete;

  // Set by network events through WSAEventSelect; null for a Waker.
  HANDLE io() const { return io_; }
  // Set for good by CancelWaits.
  HANDLE cancel() const { return cancel_; }

  // A connect was started and its end not yet asked for: a wait for writing
  // then also takes the connect's end, failure included.
  std::atomic<bool> connecting{false};
  // How the connect ended, as the wait learned it (FD_CONNECT carries the
  // error; the socket need not keep it for SO_ERROR).
  std::atomic<int> connect_error{0};

 private:
  HANDLE io_;
  HANDLE cancel_;
};

// Winsock 2, started on the first call from any thread and never stopped
// (threads may use sockets until the process ends): 0, or WSAStartup's error.
int StartWinsock() noexcept;

// A fresh record for a socket just made or accepted; `waker`: a cancel event
// only. 0, or the error number of the failed call.
int TrackSocket(NativeSocket s, bool waker) noexcept;
// The socket's record; a socket that was not made here gets one now. Null
// only when no record could be made, with the error number in `err`.
std::shared_ptr<SocketEvents> EventsOf(NativeSocket s, int& err) noexcept;
// The record if the socket has one; null otherwise.
std::shared_ptr<SocketEvents> FindEvents(NativeSocket s) noexcept;
// Drops the record; before the handle is closed.
void ForgetSocket(NativeSocket s) noexcept;
// Ends every wait on the socket, now and later: 0 or the error number.
int CancelWaits(NativeSocket s) noexcept;

}  // namespace wavetally::net
