#include "base/context.hpp"

#include <condition_variable>
#include <mutex>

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
    // now + d saturates: a pause near the 64-bit limit means "until stopped".
    const auto now = Clock::now();
    const auto until = d < Clock::time_point::max() - now ? now + d : Clock::time_point::max();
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
