#include "base/context.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace wavetally::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CanceledIsItsOwnKindAndText) {
  std::stop_source source;
  EXPECT_TRUE(CheckCanceled(source.get_token()).has_value());
  source.request_stop();
  const auto r = CheckCanceled(source.get_token());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_TRUE(Is(Wrap("dial", r.error()), ErrorKind::Canceled));
}

TEST(Context, SleepForRunsItsTimeUnlessStopped) {
  std::stop_source source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SleepFor(source.get_token(), 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_TRUE(SleepFor(std::stop_token{}, 0ms));

  // A stop request from another thread ends a long sleep at once.
  auto slept = std::async(std::launch::async, [&] { return SleepFor(source.get_token(), 1h); });
  std::this_thread::sleep_for(10ms);
  source.request_stop();
  ASSERT_EQ(slept.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(slept.get());
  EXPECT_FALSE(SleepFor(source.get_token(), 1h));  // already stopped: no wait
}

TEST(Context, SleepNearTheDurationLimitLastsUntilStopped) {
  // now + max would overflow into the past and end the pause at once.
  std::stop_source source;
  auto slept = std::async(std::launch::async, [&] {
    return SleepFor(source.get_token(), std::chrono::nanoseconds::max());
  });
  EXPECT_EQ(slept.wait_for(50ms), std::future_status::timeout);
  source.request_stop();
  EXPECT_FALSE(slept.get());
}

TEST(Context, WaitCanceledReturnsOnStop) {
  std::stop_source source;
  auto waited = std::async(std::launch::async, [&] { WaitCanceled(source.get_token()); });
  EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
  source.request_stop();
  EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace wavetally::base
