#include "base/context.hpp"

#include <condition_variable>
#include <mutex>

#include "base/deadline.hpp"

namespace wavetally::base {

Error Canceled() {
  return Error(ErrorKind::Canceled, "context canceled");
}

Result<void> CheckCanceled(const StopToken& stop) {
  if (stop.StopRequested()) return Fail(Canceled());
  return {};
}

bool SleepFor(const StopToken& stop, std::chrono::nanoseconds d) {
  using Clock = std::chrono::steady_clock;
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  if (d > std::chrono::nanoseconds::zero()) {
    // A pause near the 64-bit limit lasts until stopped, never ends at once.
    const auto until = AddSaturating(Clock::now(), d);
    (void)WaitUnlessStopped(cv, lock, stop, until, [] { return false; });
  }
  return !stop.StopRequested();
}

void WaitCanceled(const StopToken& stop) {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_lock lock(mu);
  // A token that can never be stopped would wait on nothing; honour "for ever".
  while (!stop.StopRequested())
    (void)WaitUnlessStopped(cv, lock, stop, std::chrono::steady_clock::time_point::max(),
                            [] { return false; });
}

}  // namespace wavetally::base
