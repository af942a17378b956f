// What an upload stream adds to its phase's counter: the bytes the receiver
// has acknowledged since the previous count, taken after each chunk, while a
// write waits for room and at the end. Counting what entered the local send
// buffer instead would count megabytes still queued, and how much is queued
// changes between the warm-up mark and the end.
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
    }
    return Ask(unacknowledged);
  }

  // What arrived since the previous count, asked at once, with `in_progress`
  // bytes of a chunk not yet written in full already handed to the
  // connection (they are in its queue too). For the moments between chunks
  // that matter: while a write waits for room (a second or more on a slow
  // link, so a count taken only per chunk would blur the warm-up mark), and
  // once the receiver has answered the half-close (the streams of a phase
  // stop writing at different moments, and the phase's rate runs to its last
  // count: what one stream delivered after its last chunk must not be left
  // out while another stream still runs).
  template <typename Query>
  std::int64_t Now(Query&& unacknowledged, std::size_t in_progress = 0) {
    return Ask(unacknowledged, in_progress);
  }

 private:
  template <typename Query>
  std::int64_t Ask(Query& unacknowledged, std::size_t in_progress = 0) {
    if (!blind_) {
      const base::Result<std::size_t> queued = unacknowledged();
      if (queued) return Update(written_ + in_progress, *queued);
      blind_ = true;
    }
    return Update(written_, 0);
  }

  // Counts up to `handed` (the bytes handed to the connection) less
  // `queued`, as far as that is new; never beyond what was written in full.
  std::int64_t Update(std::uint64_t handed, std::size_t queued);

  std::uint64_t written_ = 0;
  std::uint64_t counted_ = 0;
  Clock::time_point next_ask_ = Clock::time_point::min();
  bool blind_ = false;
};

}  // namespace wavetally::client
