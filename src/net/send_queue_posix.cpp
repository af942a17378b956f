#include <cerrno>

#include "net/send_queue.hpp"

namespace wavetally::net {

// POSIX has no such count; the caller falls back to counting written bytes.
// macOS (getsockopt SO_NWRITE) and FreeBSD (ioctl FIONWRITE) do have one, not
// used or tested here.
IoResult CountUnacknowledged(NativeSocket /*s*/, std::uint64_t /*written*/) {
  return {IoStatus::Failed, 0, EOPNOTSUPP};
}

}  // namespace wavetally::net
