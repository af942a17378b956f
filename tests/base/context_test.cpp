#include "base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "base/joining_thread.hpp"
#include "base/stop.hpp"

namespace wavetally::base {
namespace {

using namespace std::chrono_literals;

TEST(Context, CanceledIsItsOwnKindAndText) {
  StopSource source;
  EXPECT_TRUE(CheckCanceled(source.Token()).has_value());
  source.RequestStop();
  const auto r = CheckCanceled(source.Token());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "context canceled");
  EXPECT_TRUE(Is(Wrap("dial", r.error()), ErrorKind::Canceled));
}

TEST(Context, SleepForRunsItsTimeUnlessStopped) {
  StopSource source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(SleepFor(source.Token(), 20ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  EXPECT_TRUE(SleepFor(StopToken{}, 0ms));

  // A stop request from another thread ends a long sleep at once.
  auto slept = std::async(std::launch::async, [&] { return SleepFor(source.Token(), 1h); });
  std::this_thread::sleep_for(10ms);
  source.RequestStop();
  ASSERT_EQ(slept.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(slept.get());
  EXPECT_FALSE(SleepFor(source.Token(), 1h));  // already stopped: no wait
}

TEST(Context, SleepNearTheDurationLimitLastsUntilStopped) {
  // now + max would overflow into the past and end the pause at once.
  StopSource source;
  auto slept = std::async(std::launch::async, [&] {
    return SleepFor(source.Token(), std::chrono::nanoseconds::max());
  });
  EXPECT_EQ(slept.wait_for(50ms), std::future_status::timeout);
  source.RequestStop();
  EXPECT_FALSE(slept.get());
}

TEST(Context, WaitCanceledReturnsOnStop) {
  StopSource source;
  auto waited = std::async(std::launch::async, [&] { WaitCanceled(source.Token()); });
  EXPECT_EQ(waited.wait_for(20ms), std::future_status::timeout);
  source.RequestStop();
  EXPECT_EQ(waited.wait_for(10s), std::future_status::ready);
}

// A connection's watcher is a StopCallback that its close destroys, maybe
// while a stop request runs it on another thread: the destructor then waits
// for the callback to end, and that hand-over must complete every time. (The
// C++ runtime of the Windows cross build lost its wake-up now and then: a
// hang here shows as this test's time-out.)
TEST(Context, AWatcherEndedWhileAStopRequestRunsItNeverHangs) {
  constexpr int kRounds = 5000;
  std::atomic<StopSource*> next{nullptr};
  std::atomic<int> requested{0};
  std::atomic<bool> quit{false};
  const JoiningThread requester([&] {
    while (!quit) {
      if (StopSource* source = next.exchange(nullptr)) {
        source->RequestStop();
        ++requested;
      } else {
        std::this_thread::yield();
      }
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    StopSource source;
    std::atomic<bool> running{false};
    // Busy for a while, as an abort is: longer than the destructor's spin.
    const auto busy = std::chrono::microseconds(i % 100);
    auto callback = [&] {
      running = true;
      const auto until = std::chrono::steady_clock::now() + busy;
      while (std::chrono::steady_clock::now() < until) {
      }
    };
    std::optional<StopCallback<decltype(callback)>> watch(std::in_place, source.Token(), callback);
    next = &source;
    while (!running)
      std::this_thread::yield();
    watch.reset();
    while (requested != i + 1)  // the source outlives the request
      std::this_thread::yield();
  }
  quit = true;
}

}  // namespace
}  // namespace wavetally::base
