#include "tun.hpp"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errno_text.hpp"

namespace wavetally::delay_line {
namespace {

using base::ErrnoText;
using base::Fail;
using base::MakeError;

base::Error SetupError(std::string_view step, int err) {
  std::string text = fmt::format("{}: {}", step, ErrnoText(err));
  if (err == EPERM || err == EACCES) text += " (needs root)";
  return MakeError(std::move(text));
}

}  // namespace

base::Result<net::Fd> OpenTunIn(std::string_view ns, std::string_view dev) {
  net::Fd home(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
  if (!home.valid()) return Fail(SetupError("open /proc/thread-self/ns/net", errno));
  const std::string path = fmt::format("/var/run/netns/{}", ns);
  net::Fd target(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!target.valid()) {
    return Fail(SetupError(fmt::format("network namespace {}: open {}", ns, path), errno));
  }
  if (::setns(target.get(), CLONE_NEWNET) != 0) {
    return Fail(SetupError(fmt::format("enter network namespace {}", ns), errno));
  }

  // The device belongs to the namespace of the thread that opens the clone
  // device, so both the open and the ioctl happen in there.
  base::Result<net::Fd> tun = [&]() -> base::Result<net::Fd> {
    net::Fd fd(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return Fail(SetupError("open /dev/net/tun", errno));
    ifreq req{};
    req.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(req.ifr_name, dev.data(), dev.size());  // length checked with the flags
    if (::ioctl(fd.get(), TUNSETIFF, &req) != 0) {
      const int err = errno;
      std::string step = fmt::format("TUN device {} in namespace {}", dev, ns);
      if (err == EINVAL || err == EBUSY) {
        step += " (a device of that name exists and is not a free TUN device)";
      }
      return Fail(SetupError(step, err));
    }
    return fd;
  }();

  if (::setns(home.get(), CLONE_NEWNET) != 0) {
    return Fail(SetupError("return to the first network namespace", errno));
  }
  return tun;
}

}  // namespace wavetally::delay_line
