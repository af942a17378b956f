// The pure parts of the delay line: a queue that holds packets for a fixed
// time within a byte bound, and the seeded draw that loses a share of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <span>

namespace wavetally::delay_line {

using Clock = std::chrono::steady_clock;

// Packets leave in arrival order, each at its arrival time plus the delay.
// The bytes held never pass the limit: a packet that would pass it is
// dropped and counted, as a router's full queue drops. Storage is one block
// allocated up front, so memory stays bounded however packets come.
class DelayQueue {
 public:
  // `max_packet`: the largest packet Push will be given.
  DelayQueue(Clock::duration delay, std::size_t limit_bytes, std::size_t max_packet);

  // Copies `packet` in, due at `arrival` + delay; false (and a drop counted)
  // when the queue has no room. Arrivals must not go back in time.
  bool Push(std::span<const std::byte> packet, Clock::time_point arrival);

  bool empty() const { return held_.empty(); }
  // When the oldest packet is due. Only on a non-empty queue.
  Clock::time_point NextDue() const { return held_.front().due; }
  // The oldest packet, valid until Pop. Only on a non-empty queue.
  std::span<const std::byte> Front() const;
  void Pop();

  std::size_t bytes() const { return bytes_; }
  std::size_t packets() const { return held_.size(); }
  std::uint64_t drops() const { return drops_; }

 private:
  struct Held {
    std::size_t offset;
    std::size_t size;
    Clock::time_point due;
  };
  // Where a packet of `size` bytes goes in the ring, packets never split.
  std::size_t Place(std::size_t size) const;

  Clock::duration delay_;
  std::size_t limit_;
  // Limit plus one largest packet: the gap a packet leaves at the end of the
  // ring when it does not fit there is shorter than the packet, so anything
  // within the limit always finds contiguous room.
  std::size_t capacity_;
  std::unique_ptr<std::byte[]> ring_;
  std::deque<Held> held_;
  std::size_t bytes_ = 0;
  std::uint64_t drops_ = 0;
};

// Decides, packet by packet, which are lost: each independently with
// probability `share`. The same seed and stream give the same decisions.
class LossDraw {
 public:
  LossDraw(double share, std::uint64_t seed, std::uint32_t stream);
  bool Lose();

 private:
  double share_;
  std::mt19937_64 rng_;
};

}  // namespace wavetally::delay_line
