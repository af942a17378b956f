#include <pthread.h>

#include <csignal>
#include <system_error>
#include <thread>

#include "cli/signals.hpp"

namespace wavetally::cli {

namespace {

sigset_t CancelSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockSignals() {
  const sigset_t set = CancelSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

base::StopToken CancelOnSignal() {
  static auto* const source = new base::StopSource();
  try {
    std::thread([] {
      const sigset_t set = CancelSignals();
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) source->RequestStop();
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without the watcher the signals stay blocked; unblock them so that
    // Ctrl-C still ends the process the default way.
    const sigset_t set = CancelSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  }
  return source->Token();
}

// The process ends by itself, with its exit status, whatever the signal.
void RunEnded() {}

}  // namespace wavetally::cli
