// What an upload stream adds to its phase's counter after each chunk: the
// bytes the receiver has acknowledged since the previous chunk. Counting what
// entered the local send buffer instead would count megabytes still queued,
// and how much is queued changes between the warm-up mark and the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/result.hpp"

namespace wavetally::client {

class DeliveredBytes {
 public:
  using Clock = std::chrono::steady_clock;
  // The kernel is asked at most this often: a system call per chunk cost 15 %
  // more CPU per GB on the loopback, while a count up to this old moves a
  // phase's rate by a few parts in 10,000.
  static constexpr std::chrono::microseconds kAskEvery{1000};

  // After a chunk of `chunk` bytes was written in full at `now`: the bytes
  // delivered since the previous call, from `unacknowledged()`, which gives
  // what the connection still holds unacknowledged or an error. Never more
  // than was written; bytes written before the first chunk (the request) are
  // not counted. Once the platform cannot tell, the rest of the stream counts
  // what was written.
  template <typename Query>
  std::int64_t AfterWrite(std::size_t chunk, Clock::time_point now, Query&& unacknowledged) {
    written_ += chunk;
    if (!blind_) {
      if (now < next_ask_) return 0;
      next_ask_ = now + kAskEvery;
      const base::Result<std::size_t> queued = unacknowledged();
      if (queued) return Update(*queued);
      blind_ = true;
    }
    return Update(0);
  }

 private:
  // Counts up to what was written less `queued`, as far as that is new.
  std::int64_t Update(std::size_t queued);

  std::uint64_t written_ = 0;
  std::uint64_t counted_ = 0;
  Clock::time_point next_ask_ = Clock::time_point::min();
  bool blind_ = false;
};

}  // namespace wavetally::client
