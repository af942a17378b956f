// Counting a session or stream in the receiver's active count for as long as
// it runs, also when it ends by an exception.
#pragma once

#include <atomic>
#include <cstdint>

namespace wavetally::server {

class ActiveCount {
 public:
  explicit ActiveCount(std::atomic<std::int64_t>& count) : count_(count) { count_.fetch_add(1); }
  ~ActiveCount() { count_.fetch_sub(1); }
  ActiveCount(const ActiveCount&) = delete;
  ActiveCount& operator=(const ActiveCount&) = delete;

  // The count as it is now, this session included.
  std::int64_t Now() const { return count_.load(); }

 private:
  std::atomic<std::int64_t>& count_;
};

}  // namespace wavetally::server
