// The soft limit on open descriptors that a raise asks for: up to the hard
// limit, within what the system accepts (macOS refuses RLIM_INFINITY and
// takes no more than its per-process bound), and never lower than now.
#include "base/raised_soft_limit.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace wavetally::base {
namespace {

TEST(RaisedSoftLimit, RisesToTheHardLimitWithinTheCeilingAndNeverFalls) {
  constexpr std::uint64_t kInfinity = (std::uint64_t{1} << 63) - 1;  // macOS's RLIM_INFINITY
  constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    const char* what;
    std::uint64_t soft, hard, ceiling;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"unlimited hard limit: the ceiling", 256, kInfinity, 10240, 10240},
      {"hard limit below the ceiling", 256, 4096, 10240, 4096},
      {"no ceiling: the hard limit", 1024, 524288, kNone, 524288},
      {"already at the ceiling", 10240, kInfinity, 10240, std::nullopt},
      {"already at the hard limit", 4096, 4096, 10240, std::nullopt},
      {"above the ceiling: not lowered", 20000, kInfinity, 10240, std::nullopt},
      {"no ceiling known", 256, kInfinity, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RaisedSoftLimit(c.soft, c.hard, c.ceiling), c.want) << c.what;
  }
}

}  // namespace
}  // namespace wavetally::base
