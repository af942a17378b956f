#include <sys/resource.h>

#include "base/limits.hpp"

namespace wavetally::base {

void RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur >= lim.rlim_max) return;
  lim.rlim_cur = lim.rlim_max;
  // Nothing to report on failure: the process works as before, with fewer
  // connections at once (a service's seccomp filter may refuse the call; its
  // unit sets the limit itself).
  (void)::setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace wavetally::base
