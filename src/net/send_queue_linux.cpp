#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "net/send_queue.hpp"

namespace wavetally::net {

IoResult CountUnacknowledged(NativeSocket s, std::uint64_t /*written*/) {
  int queued = 0;
  if (::ioctl(s, SIOCOUTQ, &queued) != 0) return {IoStatus::Failed, 0, errno};
  if (queued < 0) return {IoStatus::Failed, 0, EINVAL};
  return {IoStatus::Done, static_cast<std::size_t>(queued), 0};
}

}  // namespace wavetally::net
