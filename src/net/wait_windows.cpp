#include <algorithm>
#include <array>
#include <memory>

#include "net/errors.hpp"
#include "net/socket_events_windows.hpp"
#include "net/wait.hpp"

// How a wait works here: for each socket, WSAEventSelect ties its network
// events to the socket's io event; a zero-time select then tells what is
// ready already (asked after the tie, so any later change sets the event);
// only if nothing is, WaitForMultipleObjects sleeps on the io events, the
// cancel events (see socket_events_windows.hpp) and a timer for the deadline.
// Callers retry their call after any wake-up, so a wake-up that finds
// nothing ready is harmless; one that never comes would not be.

namespace wavetally::net {

namespace {

using Clock = std::chrono::steady_clock;
using Ticks = std::chrono::duration<long long, std::ratio<1, 10'000'000>>;  // 100 ns

// Windows 10 1803 and later; missing from mingw-w64's headers.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

// How often a write wait looks again once the peer has ended its sending
// direction. Windows reports that end once (FD_CLOSE, which nothing re-arms),
// and a reset that follows may then go unreported while the send buffer stays
// full: the caller's next send finds it instead. Reporting the end itself as
// ready would spin, since the next WSAEventSelect reports it again at once.
constexpr DWORD kRecheckAfterPeerEndMs = 50;

// How often any wait asks select for the level again. Network events are
// recorded once and re-armed by the next call, and one can go missing: under
// Wine a listener that took a burst of connections at times never saw
// FD_ACCEPT for the next ones, which then sat in its queue for good. A look
// now and then turns such a loss into a short delay.
constexpr DWORD kLevelRecheckMs = 200;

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

thread_local Timer t_timer;

struct Watch {
  std::shared_ptr<SocketEvents> events;
  bool for_write = false;
  bool peer_ended = false;  // a write wait saw the peer's orderly end
};

base::Error Failed(const char* call, int err) {
  return base::Wrap(call, ErrnoError(err));
}

long NetworkEvents(const Watch& w) {
  if (!w.for_write) return FD_READ | FD_ACCEPT | FD_CLOSE;
  return FD_WRITE | FD_CLOSE | (w.events->connecting.load() ? FD_CONNECT : 0);
}

bool Signalled(HANDLE h) {
  return ::WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

// What is ready already. FD_WRITE in particular is recorded only on a change
// (a connect, an accept, room after a send that would have blocked), never
// for room that was there before WSAEventSelect.
base::Result<int> ReadyNow(std::span<WaitItem> items, std::span<const Watch> watches) {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  bool any = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (watches[i].events->io() == nullptr) continue;
    any = true;
    if (!watches[i].for_write) {
      FD_SET(items[i].socket, &readable);
    } else {
      FD_SET(items[i].socket, &writable);
      // A failed connect shows here only; never asked otherwise, since
      // unread urgent data would show here too, for ever.
      if (watches[i].events->connecting.load()) FD_SET(items[i].socket, &failed);
    }
  }
  if (any) {
    timeval now{0, 0};
    if (::select(0, &readable, &writable, &failed, &now) == SOCKET_ERROR) {
      return base::Fail(Failed("select", ::WSAGetLastError()));
    }
  }
  int n = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const SOCKET s = items[i].socket;
    bool ready = Signalled(watches[i].events->cancel());
    if (watches[i].events->io() != nullptr) {
      ready = ready || FD_ISSET(s, &readable) || FD_ISSET(s, &writable) || FD_ISSET(s, &failed);
    }
    items[i].ready = ready;
    n += ready ? 1 : 0;
  }
  return n;
}

bool ReadyBy(Watch& w, const WSANETWORKEVENTS& got) {
  const long events = got.lNetworkEvents;
  if (!w.for_write) return (events & (FD_READ | FD_ACCEPT | FD_CLOSE)) != 0;
  if ((events & (FD_WRITE | FD_CONNECT)) != 0) return true;
  if ((events & FD_CLOSE) != 0) {
    if (got.iErrorCode[FD_CLOSE_BIT] != 0) return true;  // reset or aborted
    w.peer_ended = true;
  }
  return false;
}

// After a wake-up: what the signalled events report.
base::Result<int> ReadyAfterWake(std::span<WaitItem> items, std::span<Watch> watches) {
  int n = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Watch& w = watches[i];
    bool ready = Signalled(w.events->cancel());
    const HANDLE io = w.events->io();
    if (io != nullptr && Signalled(io)) {
      WSANETWORKEVENTS got{};
      // Also resets the event.
      if (::WSAEnumNetworkEvents(items[i].socket, io, &got) != 0) {
        return base::Fail(Failed("WSAEnumNetworkEvents", ::WSAGetLastError()));
      }
      if ((got.lNetworkEvents & FD_CONNECT) != 0) {
        w.events->connect_error.store(got.iErrorCode[FD_CONNECT_BIT]);
      }
      ready = ReadyBy(w, got) || ready;
    }
    items[i].ready = ready;
    n += ready ? 1 : 0;
  }
  return n;
}

}  // namespace

base::Result<int> WaitUntil(std::span<WaitItem> items, Clock::time_point deadline) {
  items = items.first(std::min(items.size(), MaxWaitItems));
  std::array<Watch, MaxWaitItems> watch_list;
  const std::span<Watch> watches(watch_list.data(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    Watch& w = watches[i];
    int err = 0;
    w.events = EventsOf(items[i].socket, err);
    if (!w.events) return base::Fail(Failed("CreateEvent", err));
    w.for_write = items[i].for_write;
    if (const HANDLE io = w.events->io(); io != nullptr) {
      ::WSAResetEvent(io);  // before the tie, which may set it again at once
      if (::WSAEventSelect(items[i].socket, io, NetworkEvents(w)) != 0) {
        return base::Fail(Failed("WSAEventSelect", ::WSAGetLastError()));
      }
    }
  }
  auto now = ReadyNow(items, watches);
  if (!now || *now > 0) return now;

  std::array<HANDLE, 2 * MaxWaitItems + 1> handles{};
  DWORD count = 0;
  for (const Watch& w : watches) {
    if (w.events->io() != nullptr) handles[count++] = w.events->io();
    handles[count++] = w.events->cancel();
  }
  const bool limited = deadline != Clock::time_point::max();
  if (limited) ++count;  // the timer, last
  for (;;) {
    if (limited) {
      if (Clock::now() >= deadline) return 0;
      if (const int err = t_timer.SetFor(deadline); err != 0) {
        return base::Fail(Failed("SetWaitableTimer", err));
      }
      handles[count - 1] = t_timer.handle();
    }
    const bool recheck =
        std::any_of(watches.begin(), watches.end(), [](const Watch& w) { return w.peer_ended; });
    const DWORD woke = ::WaitForMultipleObjects(count, handles.data(), FALSE,
                                                recheck ? kRecheckAfterPeerEndMs : kLevelRecheckMs);
    if (woke == WAIT_FAILED) {
      return base::Fail(Failed("WaitForMultipleObjects", static_cast<int>(::GetLastError())));
    }
    auto ready = ReadyAfterWake(items, watches);
    if (!ready || *ready > 0) return ready;
    if (woke == WAIT_TIMEOUT && recheck && !(limited && Clock::now() >= deadline)) {
      int n = 0;
      for (std::size_t i = 0; i < items.size(); ++i) {
        items[i].ready = watches[i].peer_ended;
        n += items[i].ready ? 1 : 0;
      }
      return n;
    }
    if (woke == WAIT_TIMEOUT) {
      auto level = ReadyNow(items, watches);
      if (!level || *level > 0) return level;
    }
    // The timer, or events that made nothing ready: wait on, to the deadline.
  }
}

base::Result<int> WaitIndefinitely(std::span<WaitItem> items) {
  return WaitUntil(items, Clock::time_point::max());
}

}  // namespace wavetally::net
