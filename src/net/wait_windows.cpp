#include <algorithm>
#include <array>
#include <optional>

#include "net/errors.hpp"
#include "net/socket_events_windows.hpp"
#include "net/wait.hpp"

// How a wait works here: each socket's events are already tied to its io
// event (socket_events_windows.hpp). A wait looks at what the socket's state
// has seen, takes what the record holds since, and only if nothing it waits
// for is there sleeps on the io events, the cancel events, the thread's kick
// event and a timer for the deadline, then looks again. Callers retry their
// call after any wake-up, so one that finds nothing ready is harmless; one
// that never comes would not be.

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;
using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;  // 100 ns

// Windows 10 1803 and later; missing from mingw-w64's headers.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// How long a write wait sleeps once the peer has ended its sending direction
// before it lets the caller send again. FD_CLOSE is recorded once and nothing
// re-enables it; a reset that follows is reported by no network event, and
// while the send buffer stays full no FD_WRITE comes either: only the next
// send finds the reset. Reporting the end itself as ready would spin.
constexpr auto kRecheckAfterPeerEnd = std::chrono::milliseconds(50);

// How often a wait on a listener that Wine may have left silent asks select
// (AcceptRescues in socket_events_windows.hpp): only where the socket layer
// drops a recorded FD_ACCEPT at an accept (accept_probe_windows.hpp).
constexpr auto kAcceptRecheck = std::chrono::milliseconds(100);

// The waiting thread's timer, made on its first wait with a deadline and
// closed with the thread: a thread waits for one thing at a time. High
// resolution where the system has it, so that a deadline is not rounded up
// to the 15.6 ms system tick.
class Timer {
 public:
  Timer() = default;
  ~Timer() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Armed to go off at `deadline`, never before it: 0 or the error number.
  int SetFor(Clock::time_point deadline) {
    if (handle_ == nullptr) {
      handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
      // Before Windows 10 1803: a timer of the system tick.
      if (handle_ == nullptr)
        handle_ = ::CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
      if (handle_ == nullptr) return static_cast<int>(::GetLastError());
    }
    const auto left = std::max(deadline - Clock::now(), Clock::duration::zero());
    LARGE_INTEGER due;
    due.QuadPart = -std::max<long long>(std::chrono::ceil<Ticks>(left).count(), 1);  // relative
    if (!::SetWaitableTimer(handle_, &due, 0, nullptr, nullptr, FALSE)) {
      return static_cast<int>(::GetLastError());
    }
    return 0;
  }
  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The waiting thread's kick event (auto-reset), set by another thread that
// took over events this one waits for.
class Kick {
 public:
  Kick() = default;
  ~Kick() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  Kick(const Kick&) = delete;
  Kick& operator=(const Kick&) = delete;

  // Null, with the error number in `err`, when it cannot be made.
  HANDLE Get(int& err) {
    if (handle_ == nullptr) handle_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (handle_ == nullptr) err = static_cast<int>(::GetLastError());
    return handle_;
  }

 private:
  HANDLE handle_ = nullptr;
};

thread_local Timer t_timer;
thread_local Kick t_kick;

base::Error Failed(const char* call, int err) {
  return base::Wrap(call, ErrnoError(err));
}

// Whether select finds the socket readable now: true or false, or the error.
base::Result<bool> ReadableBySelect(NativeSocket s) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(s, &readable);
  timeval now{0, 0};
  const int n = ::select(0, &readable, nullptr, nullptr, &now);
  if (n == SOCKET_ERROR) return base::Fail(Failed("select", ::WSAGetLastError()));
  return n > 0;
}

// What the state has seen makes a wait ready; the lock held.
bool ReadyIn(const SocketState& state, bool for_write) {
  if (!for_write) return (state.seen & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0;
  if ((state.seen & FD_WRITE) != 0) return true;
  if (state.connecting && (state.seen & FD_CONNECT) != 0) return true;
  // Reset or aborted: the next send fails.
  return (state.seen & FD_CLOSE) != 0 && state.close_error != 0;
}

// One socket of a wait.
class Watch {
 public:
  Watch(const WaitItem& item, HANDLE kick)
      : state_(item.socket->state()), socket_(item.socket->get()), for_write_(item.for_write) {
    sleeper_.kick = kick;
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;
  ~Watch() { Leave(); }

  // Ready: cancelled, or seen what the wait is for (taken from the record
  // first if not yet). When not, this thread counts as asleep on the
  // socket from now on, so a later taking by another thread kicks it.
  base::Result<bool> Check() {
    if (state_->cancelled.load()) return true;
    if (state_->io == nullptr) return false;  // a Waker: its cancel event only
    const StateLock lock(*state_);
    auto seen = ReadyBySeen();
    if (!seen) return seen;
    if (!*seen) {
      if (const int err = TakeEvents(*state_, socket_, &sleeper_); err != 0) {
        return base::Fail(Failed("WSAEnumNetworkEvents", err));
      }
      seen = ReadyBySeen();
      if (!seen) return seen;
    }
    peer_ended_ = for_write_ && (state_->seen & FD_CLOSE) != 0 && state_->close_error == 0;
    if (*seen) return true;
    accept_suspect_ = !for_write_ && state_->accept_suspect;
    if (accept_suspect_) {
      auto rescued = RescueAccept();
      if (!rescued || *rescued) return rescued;
    }
    if (!asleep_) {
      sleeper_.next = state_->sleepers;
      state_->sleepers = &sleeper_;
      asleep_ = true;
    }
    return false;
  }

  bool peer_ended() const { return peer_ended_; }
  // Not ready, on a listener that Wine may have left silent.
  bool accept_suspect() const { return accept_suspect_; }
  // The handles that end the sleep: the io event (if any), the cancel event.
  DWORD AddHandles(HANDLE* to) const {
    DWORD n = 0;
    if (state_->io != nullptr) to[n++] = state_->io;
    to[n++] = state_->cancel;
    return n;
  }

 private:
  // ReadyIn, but an FD_READ whose data a recv has taken since is dropped: a
  // wait for reading tells, as poll does, that a read would not block. That
  // recv re-enabled FD_READ, so the next data records it again. The lock
  // held.
  base::Result<bool> ReadyBySeen() {
    if (!ReadyIn(*state_, for_write_)) return false;
    if (for_write_ || (state_->seen & (FD_ACCEPT | FD_CLOSE)) != 0) return true;
    u_long waiting = 0;
    // FIONREAD is an unsigned code that the call takes as a long.
    if (::ioctlsocket(socket_, static_cast<long>(FIONREAD), &waiting) != 0) {
      return base::Fail(Failed("ioctlsocket", ::WSAGetLastError()));
    }
    if (waiting > 0) return true;
    state_->seen &= ~FD_READ;
    return false;
  }

  // What select finds waiting that the events did not tell; the lock held.
  // A connection select sees has had its FD_ACCEPT recorded already where
  // the events work, so taking them once more tells a loss from a race.
  base::Result<bool> RescueAccept() {
    auto readable = ReadableBySelect(socket_);
    if (!readable || !*readable) return readable;
    if (const int err = TakeEvents(*state_, socket_, &sleeper_); err != 0) {
      return base::Fail(Failed("WSAEnumNetworkEvents", err));
    }
    if (!ReadyIn(*state_, false)) {
      CountAcceptRescue();
      state_->seen |= FD_ACCEPT;
    }
    return true;
  }

  // No longer asleep on the socket.
  void Leave() {
    if (!asleep_) return;
    const StateLock lock(*state_);
    for (Sleeper** at = &state_->sleepers; *at != nullptr; at = &(*at)->next) {
      if (*at == &sleeper_) {
        *at = sleeper_.next;
        break;
      }
    }
    asleep_ = false;
  }

  SocketState* state_ = nullptr;
  NativeSocket socket_ = InvalidSocket;
  bool for_write_ = false;
  Sleeper sleeper_;
  bool asleep_ = false;
  bool peer_ended_ = false;
  bool accept_suspect_ = false;
};

}  // namespace

base::Result<int> WaitUntil(std::span<WaitItem> items, Clock::time_point deadline) {
  items = items.first(std::min(items.size(), MaxWaitItems));
  int err = 0;
  const HANDLE kick = t_kick.Get(err);
  if (kick == nullptr) return base::Fail(Failed("CreateEvent", err));
  for (const WaitItem& item : items) {
    // Only sockets made here carry the state a wait needs.
    if (item.socket == nullptr || item.socket->state() == nullptr) {
      return base::Fail(Failed("WSAEventSelect", WSAENOTSOCK));
    }
  }
  std::array<std::optional<Watch>, MaxWaitItems> watches;
  std::array<HANDLE, 2 * MaxWaitItems + 2> handles{};
  DWORD count = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    watches[i].emplace(items[i], kick);
    count += watches[i]->AddHandles(&handles[count]);
  }
  handles[count++] = kick;
  const bool limited = deadline != Clock::time_point::max();
  if (limited) ++count;  // the timer, last
  std::optional<Clock::time_point> recheck_at;
  for (;;) {
    int n = 0;
    bool peer_ended = false;
    bool accept_suspect = false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto ready = watches[i]->Check();
      if (!ready) return base::Fail(std::move(ready).error());
      items[i].ready = *ready;
      n += *ready ? 1 : 0;
      peer_ended = peer_ended || watches[i]->peer_ended();
      accept_suspect = accept_suspect || watches[i]->accept_suspect();
    }
    if (n > 0) return n;
    const Clock::time_point now = Clock::now();
    if (limited && now >= deadline) return 0;
    if (peer_ended && !recheck_at) recheck_at = now + kRecheckAfterPeerEnd;
    if (recheck_at && now >= *recheck_at) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].ready = watches[i]->peer_ended();
        n += items[i].ready ? 1 : 0;
      }
      return n;
    }
    if (limited) {
      if (const int timer_err = t_timer.SetFor(deadline); timer_err != 0) {
        return base::Fail(Failed("SetWaitableTimer", timer_err));
      }
      handles[count - 1] = t_timer.handle();
    }
    DWORD timeout = INFINITE;
    if (recheck_at) {
      timeout = static_cast<DWORD>(
          std::chrono::ceil<std::chrono::milliseconds>(*recheck_at - now).count());
    }
    if (accept_suspect) timeout = std::min<DWORD>(timeout, kAcceptRecheck.count());
    if (::WaitForMultipleObjects(count, handles.data(), FALSE, timeout) == WAIT_FAILED) {
      return base::Fail(Failed("WaitForMultipleObjects", static_cast<int>(::GetLastError())));
    }
    // Whatever woke it, the states tell what is ready.
  }
}

base::Result<int> WaitIndefinitely(std::span<WaitItem> items) {
  return WaitUntil(items, Clock::time_point::max());
}

}  // namespace wavetally::net
