// One direction of the delay line: reads packets from one TUN device and
// writes them to the other once they are due.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "delay_queue.hpp"
#include "net/fd.hpp"

namespace wavetally::delay_line {

struct Counts {
  std::uint64_t moved = 0;    // written to the far device
  std::uint64_t dropped = 0;  // the queue was full
  std::uint64_t lost = 0;     // the random draw
  std::uint64_t unsent = 0;   // the far device refused the write (e.g. it was down)
  std::uint64_t held = 0;     // still waiting when the line stopped
  // How long after their due time moved packets were written: the line's
  // own error, apart from the stacks at either end.
  std::chrono::nanoseconds late_total{0};
  std::chrono::nanoseconds late_max{0};
};

// The largest IP packet; a TUN read never returns more.
inline constexpr std::size_t kMaxPacket = 65535;

class Direction {
 public:
  // `in` and `out` must outlive Run; `in` must be non-blocking.
  Direction(int in, int out, DelayQueue queue, LossDraw loss);

  // Moves packets until `stop_fd` becomes readable (it is never read, so
  // every watcher sees it). Error: a failed read, poll or timer.
  base::Result<void> Run(int stop_fd);

  // Complete once Run has returned.
  Counts counts() const;

 private:
  // Reads up to one batch of waiting packets; false when the device is
  // drained. Error on a read failure.
  base::Result<bool> ReadBatch();
  void ReleaseDue();
  base::Result<void> ArmTimer();

  int in_;
  int out_;
  DelayQueue queue_;
  LossDraw loss_;
  std::vector<std::byte> buf_;
  net::Fd timer_;
  Clock::time_point armed_{};
  Counts counts_;
};

}  // namespace wavetally::delay_line
