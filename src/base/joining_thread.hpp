// A thread that is joined when it goes out of scope, also while the scope
// unwinds, so the tasks it runs never outlive what they borrow.
#pragma once

#include <thread>
#include <type_traits>
#include <utility>

namespace wavetally::base {

class JoiningThread {
 public:
  JoiningThread() = default;
  // Throws std::system_error when no thread can be started, as std::thread.
  template <class F, class... Args>
  requires(!std::is_same_v<std::remove_cvref_t<F>, JoiningThread>) explicit JoiningThread(
      F&& f, Args&&... args)
      : thread_(std::forward<F>(f), std::forward<Args>(args)...) {}
  JoiningThread(JoiningThread&&) noexcept = default;
  JoiningThread& operator=(JoiningThread&& other) noexcept {
    if (this != &other) {
      Join();
      thread_ = std::move(other.thread_);
    }
    return *this;
  }
  JoiningThread(const JoiningThread&) = delete;
  JoiningThread& operator=(const JoiningThread&) = delete;
  ~JoiningThread() { Join(); }

  void Join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

}  // namespace wavetally::base
