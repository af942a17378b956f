#include "client/delivered_bytes.hpp"

#include <algorithm>

namespace wavetally::client {

std::int64_t DeliveredBytes::Update(std::uint64_t handed, std::size_t queued) {
  // The queue may still hold the request ahead of the data, so it can exceed
  // what this stream handed over as data.
  const std::uint64_t arrived = handed - std::min<std::uint64_t>(queued, handed);
  const std::uint64_t delivered = std::min(arrived, written_);
  if (delivered <= counted_) return 0;
  const std::uint64_t fresh = delivered - counted_;
  counted_ = delivered;
  return static_cast<std::int64_t>(fresh);
}

}  // namespace wavetally::client
