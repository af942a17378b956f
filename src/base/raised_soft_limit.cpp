#include "base/raised_soft_limit.hpp"

#include <algorithm>

namespace wavetally::base {

std::optional<std::uint64_t> RaisedSoftLimit(std::uint64_t soft, std::uint64_t hard,
                                             std::uint64_t ceiling) {
  const std::uint64_t wanted = std::min(hard, ceiling);
  if (wanted <= soft) return std::nullopt;
  return wanted;
}

}  // namespace wavetally::base
