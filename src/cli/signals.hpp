// Interrupt and terminate signals as cancellation of the run.
#pragma once

#include <stop_token>

namespace wavetally::cli {

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread
// started after it) and ignores SIGPIPE. Call first thing in main.
void BlockSignals();

// Starts the thread that turns the first SIGINT or SIGTERM into a stop
// request on the returned token's source. It keeps taking signals after
// that, so a second Ctrl-C during the wind-down does not end the process
// early. The source is never destroyed.
std::stop_token CancelOnSignal();

}  // namespace wavetally::cli
