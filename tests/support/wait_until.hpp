// Waiting in tests for something that another thread or process brings about.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

namespace wavetally::testing {

// Checks `done` until it holds or `limit` passes; true when it held. For
// states with no signal of their own to wait on (a count another thread
// keeps, a socket's queue); the limit is generous, only a way out of a hang,
// and the checks start fast so a quick event costs no fixed pause.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::chrono::microseconds pause{100};
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace wavetally::testing
