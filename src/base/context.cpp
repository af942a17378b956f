#include "base/context.hpp"

#include <condition_variable>
#include <mutex>

#include "base/deadline.hpp"

namespace wavetally::base {

Error Canceled() {
  return Error(ErrorKind::Canceled, "context canceled");
}

Result<void> CheckCanceled(const std::stop_token& stop) {
  if (stop.stop_requested()) return Fail(Canceled());
  return {};
}

bool SleepFor(const std::stop_token& stop, std::chrono::nanoseconds d) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  if (d > std::chrono::nanoseconds::zero()) {
    // A pause near the 64-bit limit lasts until stopped, never ends at once.
    const auto until = AddSaturating(Clock::now(), d);
    cv.wait_until(lock, stop, until, [] { return false; });
  }
  return !stop.stop_requested();
}

void WaitCanceled(const std::stop_token& stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait(lock, stop, [] { return false; });
  // A token that can never be stopped returns from wait at once; honour "for ever".
  while (!stop.stop_requested())
    cv.wait(lock);
}

}  // namespace wavetally::base
