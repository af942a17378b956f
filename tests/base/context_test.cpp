#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stop_token>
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

// A connection's watcher is a stop_callback that its close destroys, maybe
// while a stop request runs it on another thread: the destructor then waits
// for the callback to end, and that hand-over must complete every time. (The
// C++ runtime of the Windows cross build lost its wake-up now and then: a
// hang here shows as this test's time-out.)
TEST(Context, AWatcherEndedWhileAStopRequestRunsItNeverHangs) {
  constexpr int kRounds = 5000;
  std::atomic<std::stop_source*> next{nullptr};
  std::atomic<int> requested{0};
  std::jthread requester([&](const std::stop_token& quit) {
    while (!quit.stop_requested()) {
      if (std::stop_source* source = next.exchange(nullptr)) {
        source->request_stop();
        ++requested;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    std::stop_source source;
    std::atomic<bool> running{false};
    // Busy for a while, as an abort is: longer than the destructor's spin.
    const auto busy = std::chrono::microseconds(i % 100);
    auto callback = [&] {
      running = true;
      const auto until = std::chrono::steady_clock::now() + busy;
      while (std::chrono::steady_clock::now() < until) {
      }
    };
    std::optional<std::stop_callback<decltype(callback)>> watch(std::in_place, source.get_token(),
                                                                callback);
    next = &source;
    while (!running)
      std::this_thread::yield();
    watch.reset();
    while (requested != i + 1)  // the source outlives the request
      std::this_thread::yield();
  }
}

}  // namespace
}  // namespace wavetally::base
