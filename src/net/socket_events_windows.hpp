// What the Windows platform files keep beside each socket (Fd::state): how a
// wait learns of network events, and how another thread ends it.
//
// Each socket gets its event selection once, when it is made or accepted:
// WSAEventSelect ties every network event it can have to the socket's own io
// event. Winsock records an event once and records it again only after the
// call that re-enables it (recv for FD_READ, send for FD_WRITE, accept for
// FD_ACCEPT; nothing for FD_CONNECT and FD_CLOSE), and WSAEnumNetworkEvents
// hands the record over and clears it. So what a wait learns is kept here in
// `seen` until the call it reports has been made and would block: a level,
// as poll would report it, built from edges that are never dropped.
//
// A local shutdown is no network event, so a wait also watches the socket's
// manual-reset cancel event, which ShutdownBoth and StopListening set for
// good, as a shut-down socket stays ready on Linux. A Waker's state has the
// cancel event only.
#pragma once

#include <atomic>
#include <cstdint>

#include "net/fd.hpp"
#include "net/native_socket.hpp"

namespace wavetally::net {

// A thread asleep on a socket's io event, to be woken when another thread
// takes over the events it waits for.
struct Sleeper {
  HANDLE kick = nullptr;  // an auto-reset event of the sleeping thread
  Sleeper* next = nullptr;
};

struct SocketState {
  SocketState(HANDLE io_event, HANDLE cancel_event) : io(io_event), cancel(cancel_event) {}
  ~SocketState();
  SocketState(const SocketState&) = delete;
  SocketState& operator=(const SocketState&) = delete;

  const HANDLE io;      // set by network events; null for a Waker
  const HANDLE cancel;  // set for good by CancelWaits
  std::atomic<bool> cancelled{false};

  // The rest under `lock`.
  SRWLOCK lock = SRWLOCK_INIT;
  long seen = 0;  // FD_ bits taken from the record and not yet consumed
  int connect_error = 0;
  int close_error = 0;
  bool connecting = false;    // a connect is under way: FD_CONNECT ends a wait for writing
  bool accept_taken = false;  // an FD_ACCEPT taken since the last accept
  // An FD_ACCEPT taken was followed by an accept that found nothing, on a
  // socket layer where the listener may then never record FD_ACCEPT again
  // (AcceptRescues). Never set where the record is kept as documented.
  bool accept_suspect = false;
  // Counts the takings that found events: a call that would block clears a
  // level only when none came while it ran.
  std::atomic<unsigned> takings{0};
  Sleeper* sleepers = nullptr;
};

// Holds a state's lock for a scope.
class StateLock {
 public:
  explicit StateLock(SocketState& state) : lock_(state.lock) { ::AcquireSRWLockExclusive(&lock_); }
  ~StateLock() { ::ReleaseSRWLockExclusive(&lock_); }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

 private:
  SRWLOCK& lock_;
};

// Winsock 2, started on the first call from any thread and never stopped
// (threads may use sockets until the process ends): 0, or WSAStartup's error.
int StartWinsock() noexcept;

// Takes `s` with its event selection made: `seen` starts as `assumed` (what
// holds already, such as room to send on an accepted socket). `s` is closed
// with the Fd, also on failure (then invalid, with the error number in `err`).
Fd WatchSocket(NativeSocket s, long assumed, int& err) noexcept;
// The same for a Waker's stand-in socket: a cancel event only.
Fd WatchCancelOnly(NativeSocket s, int& err) noexcept;

// Moves what the record holds into `seen` and wakes the sleepers other than
// `self` (null: all); the lock held. 0 or WSAEnumNetworkEvents's error number.
int TakeEvents(SocketState& state, NativeSocket s, const Sleeper* self) noexcept;

// How a call that can block marks its level consumed: made before the call,
// told after it when the call would block.
class LevelUse {
 public:
  LevelUse(SocketState* state, long bits)
      : state_(state), bits_(bits), takings_(state ? state->takings.load() : 0) {}
  void WouldBlock() const noexcept;

 private:
  SocketState* state_;
  long bits_;
  unsigned takings_;
};

// Ends every wait on the socket, now and later: 0 or the error number.
int CancelWaits(SocketState* state) noexcept;

// A fault of Wine, not of Windows: Microsoft documents that any accept, even
// one that fails, re-enables FD_ACCEPT, and that FD_ACCEPT is then recorded
// while connections wait. Wine re-enables it only when an accept succeeds, so
// an FD_ACCEPT that arrives after its connection was taken (it sees the
// connection late) is followed by an accept that would block, and then by
// silence: the next connections wait in the queue for good. On Windows the
// same two steps are normal after a burst (accept_probe_windows.hpp), so a
// listener is marked as possibly silent (accept_suspect) only where the
// probe finds Wine's record. While it is, a wait for it asks select as well,
// now and then; what select finds that the events did not tell is a rescue,
// counted here. On Windows the count stays 0.
std::uint64_t AcceptRescues() noexcept;
void CountAcceptRescue() noexcept;

}  // namespace wavetally::net
