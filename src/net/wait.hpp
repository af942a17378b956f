// Waiting until sockets are ready, bounded by a deadline.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "base/result.hpp"
#include "net/fd.hpp"

namespace wavetally::net {

struct WaitItem {
  const Fd* socket = nullptr;
  bool for_write = false;  // writable (room to send, a connect's end); else readable
  bool ready = false;      // set by the wait: ready, hung up or failed
};

// The most items one wait takes: a socket and a waker.
inline constexpr std::size_t MaxWaitItems = 2;

// Waits until an item is ready or `deadline` passes (time_point::max(): no
// limit): the number of items ready, 0 once the deadline has passed, never
// before it. Signals are waited through. Errors read "<call>: <cause>".
base::Result<int> WaitUntil(std::span<WaitItem> items,
                            std::chrono::steady_clock::time_point deadline);

// The same with no limit at all, for a wait that only a waker ends.
base::Result<int> WaitIndefinitely(std::span<WaitItem> items);

}  // namespace wavetally::net
