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
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  if (d > std::chrono::nanoseconds::zero()) cv.wait_for(lock, stop, d, [] { return false; });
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
