#include <sys/resource.h>
#include <sys/sysctl.h>
#include <sys/syslimits.h>

#include <array>

#include "base/limits.hpp"
#include "base/raised_soft_limit.hpp"

namespace wavetally::base {

namespace {

// kern.maxfilesperproc, the kernel's own bound on a process's descriptors
// (sys/sysctl.h: "max open files per proc"); 0 where it cannot be read.
rlim_t MaxFilesPerProcess() {
  int mib[] = {CTL_KERN, KERN_MAXFILESPERPROC};
  int value = 0;
  size_t size = sizeof value;
  if (::sysctl(mib, 2, &value, &size, nullptr, 0) != 0 || value < 0) return 0;
  return static_cast<rlim_t>(value);
}

}  // namespace

// macOS's hard limit is often RLIM_INFINITY, which setrlimit refuses for the
// soft one: "It no longer accepts "rlim_cur = RLIM_INFINITY" for
// RLIM_NOFILE. Use "rlim_cur = min(OPEN_MAX, rlim_max)"" (getrlimit(2),
// COMPATIBILITY). The kernel's bound is kern.maxfilesperproc, often above
// OPEN_MAX on a large machine: that is asked first, then the documented
// min(OPEN_MAX, rlim_max). A failure leaves the limit as it was.
void RaiseOpenFileLimit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  const std::array<rlim_t, 2> ceilings = {MaxFilesPerProcess(), OPEN_MAX};
  for (const rlim_t ceiling : ceilings) {
    const auto raised = RaisedSoftLimit(lim.rlim_cur, lim.rlim_max, ceiling);
    if (!raised) continue;
    rlimit wanted = lim;
    wanted.rlim_cur = static_cast<rlim_t>(*raised);
    if (::setrlimit(RLIMIT_NOFILE, &wanted) == 0) return;
  }
}

}  // namespace wavetally::base
