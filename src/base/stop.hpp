// Cancellation of a run: a StopSource that a stop request goes to once,
// StopTokens that watch it, and StopCallbacks that a request runs. The
// project's own types, not the standard ones, because the C++ library of
// current Xcode and FreeBSD (libc++ up to 19) hides those behind an
// experimental flag. They keep the behaviour the code relies on:
//  - a default StopToken never stops;
//  - a callback registered after the request runs at once, in its
//    constructor;
//  - callbacks run on the thread that makes the request, one after another;
//  - destroying a callback that runs on another thread waits until it has
//    returned, so what it touches outlives it; on its own thread (a callback
//    that ends its own watch) it does not wait.
// Built on a mutex and a condition variable only: mingw's GCC 12 loses
// wake-ups in std::atomic::wait and the semaphores built on it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace wavetally::base {

namespace stop_detail {

// A registered callback, linked into its source's list until it runs.
struct Node {
  void (*run)(Node*) noexcept = nullptr;
  Node* prev = nullptr;
  Node* next = nullptr;
};

class State;

bool Requested(const State& state) noexcept;
// Links `node` in; false when the stop was requested already (the caller then
// runs it itself).
bool Add(State& state, Node* node);
// Unlinks `node`, or waits for it to return if another thread runs it.
void Remove(State& state, Node* node) noexcept;

}  // namespace stop_detail

class StopToken {
 public:
  // Never stops.
  StopToken() = default;

  bool StopRequested() const noexcept { return state_ && stop_detail::Requested(*state_); }
  // False for a token that no source can stop.
  bool StopPossible() const noexcept { return state_ != nullptr; }

 private:
  friend class StopSource;
  template <class F>
  friend class StopCallback;
  explicit StopToken(std::shared_ptr<stop_detail::State> state) : state_(std::move(state)) {}

  std::shared_ptr<stop_detail::State> state_;
};

class StopSource {
 public:
  StopSource();

  StopToken Token() const { return StopToken(state_); }
  bool StopRequested() const noexcept { return stop_detail::Requested(*state_); }
  // Requests the stop and runs every registered callback on this thread
  // before it returns. True for the call that made the request; a later or
  // concurrent call returns false at once.
  bool RequestStop();

 private:
  std::shared_ptr<stop_detail::State> state_;
};

// Runs `f` once when the token's stop is requested (at once if it was
// already); never after the destructor has returned.
template <class F>
class StopCallback : private stop_detail::Node {
 public:
  template <class G>
  requires std::is_constructible_v<F, G> StopCallback(const StopToken& token, G&& f)
      : f_(std::forward<G>(f)) {
    run = &Invoke;
    if (!token.state_) return;
    if (stop_detail::Add(*token.state_, this)) {
      state_ = token.state_;
    } else {
      f_();
    }
  }
  ~StopCallback() {
    if (state_) stop_detail::Remove(*state_, this);
  }
  StopCallback(const StopCallback&) = delete;
  StopCallback& operator=(const StopCallback&) = delete;

 private:
  static void Invoke(stop_detail::Node* node) noexcept { static_cast<StopCallback*>(node)->f_(); }

  F f_;
  std::shared_ptr<stop_detail::State> state_;  // set while registered
};

template <class F>
StopCallback(const StopToken&, F) -> StopCallback<F>;

// Waits on `cv`, with `lock` held on entry and on return, until `ready()`,
// a stop request or `deadline` (steady clock; time_point::max() for none);
// returns ready(). The stop's wake-up takes the mutex, so the callback that
// makes it is registered and destroyed with the lock released: destroying it
// under the lock while a request runs it would deadlock.
template <class Ready>
bool WaitUnlessStopped(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                       const StopToken& stop, std::chrono::steady_clock::time_point deadline,
                       Ready ready) {
  if (ready() || stop.StopRequested()) return ready();
  std::mutex& mu = *lock.mutex();
  lock.unlock();
  {
    const StopCallback wake(stop, [&mu, &cv]() noexcept {
      const std::lock_guard held(mu);
      cv.notify_all();
    });
    lock.lock();
    while (!ready() && !stop.StopRequested()) {
      if (deadline == std::chrono::steady_clock::time_point::max()) {
        cv.wait(lock);
      } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
        break;
      }
    }
    lock.unlock();
  }
  lock.lock();
  return ready();
}

}  // namespace wavetally::base
