// What an upload stream adds to its phase's counter: the bytes the receiver
// has acknowledged since the previous count, taken after each write, while a
// write waits for room and after the half-close until the last byte is
// acknowledged. Counting what entered the local send buffer instead would
// count megabytes still queued, and how much is queued changes between the
// warm-up mark and the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/result.hpp"

namespace wavetally::client {

class DeliveredBytes {
 public:
  using Clock = std::chrono::steady_clock;
  // The kernel is asked at most this often after writes: a system call per
  // chunk cost 15 % more CPU per GB on the loopback, while a count up to
  // this old moves a phase's rate by a few parts in 10,000.
  static constexpr std::chrono::microseconds kAskEvery{1000};

  // After `n` more data bytes were handed to the connection at `now`: the
  // bytes delivered since the previous count, from `unacknowledged()`, which
  // gives what the connection still holds unacknowledged or an error. Bytes
  // written before the first call (the request) are never counted. Once the
  // platform cannot tell, the rest of the stream counts what was written.
  template <typename Query>
  std::int64_t AfterWrite(std::size_t n, Clock::time_point now, Query&& unacknowledged) {
    written_ += n;
    if (!blind_) {
      if (now < next_ask_) return 0;
      next_ask_ = now + kAskEvery;
    }
    return Ask(unacknowledged);
  }

  // What arrived since the previous count, asked at once: for the moments
  // between writes that matter, while a write waits for room (a second or
  // more on a slow link, so a count taken only per write would blur the
  // warm-up mark) and after the half-close, until everything is delivered.
  template <typename Query>
  std::int64_t Now(Query&& unacknowledged) {
    return Ask(unacknowledged);
  }

  // The sending direction is closed: from now on the queue also holds the
  // FIN, one sequence number that is no data byte.
  void HalfClosed() { fin_ = true; }

  // Every data byte written has been seen acknowledged.
  bool AllDelivered() const { return counted_ == written_; }
  // The platform cannot tell what was acknowledged; written bytes count.
  bool Blind() const { return blind_; }

 private:
  template <typename Query>
  std::int64_t Ask(Query& unacknowledged) {
    if (!blind_) {
      const base::Result<std::size_t> queued = unacknowledged();
      if (queued) return Update(*queued);
      blind_ = true;
    }
    return Update(0);
  }

  // Counts what was written less `queued`, as far as that is new.
  std::int64_t Update(std::size_t queued);

  std::uint64_t written_ = 0;
  std::uint64_t counted_ = 0;
  Clock::time_point next_ask_ = Clock::time_point::min();
  bool blind_ = false;
  bool fin_ = false;
};

}  // namespace wavetally::client
