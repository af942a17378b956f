// Interrupt and terminate signals as cancellation of the run: SIGINT and
// SIGTERM on POSIX; Ctrl-C, Ctrl-Break, closing the console and shutdown on
// Windows.
#pragma once

#include "base/stop.hpp"

namespace wavetally::cli {

// From here on, an interrupt or terminate no longer ends the process: it
// waits for CancelOnSignal. On POSIX this blocks SIGINT and SIGTERM in the
// calling thread (and so in every thread started after it) and ignores
// SIGPIPE; on Windows it installs the console control handler. Call first
// thing in main, before any thread exists.
void BlockSignals();

// Turns the first interrupt or terminate into a stop request on the
// returned token's source (one that came before this call counts too). It
// keeps taking them after that, so a second Ctrl-C during the wind-down
// does not end the process early. The source is never destroyed.
base::StopToken CancelOnSignal();

// Says that the run is over and the process exits now. On Windows a closed
// console or a shutdown ends the process as soon as the handler returns, so
// the handler waits for this (a few seconds at most); elsewhere it does
// nothing. Call last, just before the exit.
void RunEnded();

}  // namespace wavetally::cli
