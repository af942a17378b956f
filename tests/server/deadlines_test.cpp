#include "server/deadlines.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "base/deadline.hpp"

namespace wavetally::server {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

TEST(Deadlines, DurationsFromTheNetworkSaturate) {
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(AddMillis(now, 1500), now + std::chrono::milliseconds(1500));
  EXPECT_EQ(AddMillis(now, -20), now - std::chrono::milliseconds(20));
  EXPECT_EQ(AddMillis(now, kMax), Clock::time_point::max());
  EXPECT_EQ(AddMillis(now, kMax / 1'000'000 + 1), Clock::time_point::max());
  EXPECT_LT(AddMillis(now, kMin), now);  // never wraps into the future
  EXPECT_EQ(base::AddSaturating(now, std::chrono::nanoseconds(kMax)), Clock::time_point::max());

  EXPECT_EQ(SafetySpanMs(1000), 2000);
  EXPECT_EQ(SafetySpanMs(-7), -14);
  EXPECT_EQ(SafetySpanMs(kMax / 2), kMax - 1);
  EXPECT_EQ(SafetySpanMs(kMax / 2 + 1), kMax);
  EXPECT_EQ(SafetySpanMs(kMin / 2), kMin);
  EXPECT_EQ(SafetySpanMs(kMin / 2 - 1), kMin);
}

}  // namespace
}  // namespace wavetally::server
