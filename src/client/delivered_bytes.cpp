#include "client/delivered_bytes.hpp"

#include <algorithm>

namespace wavetally::client {

std::int64_t DeliveredBytes::Update(std::size_t queued) {
  const std::uint64_t data_queued = fin_ && queued > 0 ? queued - 1 : queued;
  // The queue may still hold the request ahead of the data, so it can exceed
  // what this stream wrote as data.
  const std::uint64_t delivered = written_ - std::min<std::uint64_t>(data_queued, written_);
  if (delivered <= counted_) return 0;
  const std::uint64_t fresh = delivered - counted_;
  counted_ = delivered;
  return static_cast<std::int64_t>(fresh);
}

}  // namespace wavetally::client
