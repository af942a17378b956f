#include "base/stop.hpp"

#include <thread>

namespace wavetally::base {

namespace stop_detail {

class State {
 public:
  bool Requested() const noexcept { return requested_.load(std::memory_order_acquire); }

  bool Request() {
    std::unique_lock lock(mu_);
    if (requested_.load(std::memory_order_relaxed)) return false;
    requested_.store(true, std::memory_order_release);
    requester_ = std::this_thread::get_id();
    while (Node* node = first_) {
      Unlink(node);
      running_ = node;
      lock.unlock();
      node->run(node);
      lock.lock();
      running_ = nullptr;
      ran_.notify_all();
    }
    return true;
  }

  bool Add(Node* node) {
    const std::lock_guard lock(mu_);
    if (requested_.load(std::memory_order_relaxed)) return false;
    node->prev = last_;
    node->next = nullptr;
    (last_ ? last_->next : first_) = node;
    last_ = node;
    return true;
  }

  void Remove(Node* node) noexcept {
    std::unique_lock lock(mu_);
    if (Linked(node)) {
      Unlink(node);
      return;
    }
    // Ran already, or runs now: on the requesting thread (the callback ends
    // its own watch) there is nothing to wait for.
    if (running_ != node || requester_ == std::this_thread::get_id()) return;
    ran_.wait(lock, [&] { return running_ != node; });
  }

 private:
  bool Linked(const Node* node) const { return node->prev != nullptr || first_ == node; }

  void Unlink(Node* node) {
    (node->prev ? node->prev->next : first_) = node->next;
    (node->next ? node->next->prev : last_) = node->prev;
    node->prev = node->next = nullptr;
  }

  std::mutex mu_;
  std::condition_variable ran_;  // a callback has returned
  std::atomic<bool> requested_{false};
  std::thread::id requester_;
  Node* first_ = nullptr;
  Node* last_ = nullptr;
  Node* running_ = nullptr;
};

bool Requested(const State& state) noexcept {
  return state.Requested();
}

bool Add(State& state, Node* node) {
  return state.Add(node);
}

void Remove(State& state, Node* node) noexcept {
  state.Remove(node);
}

}  // namespace stop_detail

StopSource::StopSource() : state_(std::make_shared<stop_detail::State>()) {}

bool StopSource::RequestStop() {
  return state_->Request();
}

}  // namespace wavetally::base
