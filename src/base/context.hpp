// Cancellation of a run. The run owns a StopSource; everything that blocks
// watches its StopToken. These helpers give the token the behaviour callers
// need: the "context canceled" error and waits that end early on
// cancellation.
#pragma once

#include <chrono>

#include "base/result.hpp"
#include "base/stop.hpp"

namespace wavetally::base {

// "context canceled", of kind Canceled.
Error Canceled();

// Canceled() once stop has been requested, success before.
Result<void> CheckCanceled(const StopToken& stop);

// Sleeps for `d` unless stop is requested first. True when the full time
// passed, false when cancelled (also when cancelled already on entry).
bool SleepFor(const StopToken& stop, std::chrono::nanoseconds d);

// Blocks until stop is requested; for ever if it never can be.
void WaitCanceled(const StopToken& stop);

}  // namespace wavetally::base
