#include <cerrno>

#include "net/send_queue.hpp"

namespace wavetally::net {

// POSIX has no such count; the caller falls back to counting written bytes.
// macOS and FreeBSD have one of their own, in send_queue_darwin.cpp and
// send_queue_freebsd.cpp; this serves the other systems.
IoResult CountUnacknowledged(NativeSocket /*s*/, std::uint64_t /*written*/) {
  return {IoStatus::Failed, 0, EOPNOTSUPP};
}

}  // namespace wavetally::net
