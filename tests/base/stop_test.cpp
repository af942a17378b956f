#include "base/stop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/joining_thread.hpp"

namespace wavetally::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Stop, ADefaultTokenNeverStopsAndRunsNothing) {
  const StopToken never;
  EXPECT_FALSE(never.StopPossible());
  EXPECT_FALSE(never.StopRequested());
  bool ran = false;
  {
    const StopCallback cb(never, [&] { ran = true; });
  }
  EXPECT_FALSE(ran);
}

TEST(Stop, CallbacksRunOnceOnTheRequestingThreadAndLateOnesAtOnce) {
  StopSource source;
  const StopToken token = source.Token();
  EXPECT_TRUE(token.StopPossible());
  int early = 0;
  int dropped = 0;
  std::thread::id ran_on;
  const StopCallback counted(token, [&] {
    ++early;
    ran_on = std::this_thread::get_id();
  });
  {
    const StopCallback gone(token, [&] { ++dropped; });
  }  // ended before the request

  std::thread::id requester;
  std::thread([&] {
    requester = std::this_thread::get_id();
    EXPECT_TRUE(source.RequestStop());
  }).join();
  EXPECT_FALSE(source.RequestStop());
  EXPECT_EQ(early, 1);
  EXPECT_EQ(ran_on, requester);
  EXPECT_EQ(dropped, 0);
  EXPECT_TRUE(token.StopRequested());

  // Registered after the request: runs in the constructor, on this thread.
  std::thread::id late_on;
  const StopCallback late(token, [&] { late_on = std::this_thread::get_id(); });
  EXPECT_EQ(late_on, std::this_thread::get_id());
}

TEST(Stop, ACallbackMayEndItsOwnWatch) {
  StopSource source;
  std::optional<StopCallback<std::function<void()>>> watch;
  watch.emplace(source.Token(), [&] { watch.reset(); });
  EXPECT_TRUE(source.RequestStop());  // would hang if the end waited for itself
  EXPECT_FALSE(watch.has_value());
}

// The end of a watch that runs on another thread waits for it to return:
// what the callback touches may go as soon as the destructor returns.
TEST(Stop, EndingAWatchWaitsForItsRunOnAnotherThread) {
  StopSource source;
  std::promise<void> entered;
  std::atomic<bool> returned{false};
  auto watch = std::make_unique<StopCallback<std::function<void()>>>(source.Token(), [&] {
    entered.set_value();
    std::this_thread::sleep_for(50ms);
    returned = true;
  });
  const JoiningThread requester([&] { source.RequestStop(); });
  entered.get_future().wait();
  watch.reset();
  EXPECT_TRUE(returned);
}

TEST(Stop, ManyRequestersAtOnceRunEveryCallbackOnce) {
  constexpr int kThreads = 8;
  constexpr int kCallbacks = 100;
  StopSource source;
  std::vector<int> runs(kCallbacks, 0);
  std::vector<std::unique_ptr<StopCallback<std::function<void()>>>> watches;
  for (int i = 0; i < kCallbacks; ++i) {
    watches.push_back(std::make_unique<StopCallback<std::function<void()>>>(
        source.Token(), [&runs, i] { ++runs[static_cast<std::size_t>(i)]; }));
  }
  std::atomic<int> winners{0};
  std::atomic<bool> go{false};
  {
    std::vector<JoiningThread> requesters;
    for (int t = 0; t < kThreads; ++t) {
      requesters.emplace_back([&] {
        while (!go)
          std::this_thread::yield();
        if (source.RequestStop()) ++winners;
      });
    }
    go = true;
  }
  watches.clear();  // every run has ended: the winner returned after them
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(runs, std::vector<int>(kCallbacks, 1));
}

TEST(Stop, WaitUnlessStoppedEndsOnReadyDeadlineOrStop) {
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  StopSource source;

  std::unique_lock lock(mu);
  EXPECT_FALSE(
      WaitUnlessStopped(cv, lock, source.Token(), Clock::now() + 10ms, [&] { return ready; }));
  EXPECT_TRUE(lock.owns_lock());

  lock.unlock();
  JoiningThread setter([&] {
    std::this_thread::sleep_for(10ms);
    const std::lock_guard held(mu);
    ready = true;
    cv.notify_all();
  });
  lock.lock();
  EXPECT_TRUE(
      WaitUnlessStopped(cv, lock, StopToken{}, Clock::time_point::max(), [&] { return ready; }));

  ready = false;
  lock.unlock();
  JoiningThread stopper([&] {
    std::this_thread::sleep_for(10ms);
    source.RequestStop();
  });
  lock.lock();
  EXPECT_FALSE(
      WaitUnlessStopped(cv, lock, source.Token(), Clock::time_point::max(), [&] { return ready; }));
  EXPECT_TRUE(source.StopRequested());
}

// A waiter whose wake-up a request runs at the moment the wait ends (by its
// deadline or readiness) must neither hang nor miss the stop.
TEST(Stop, AWaitEndingAsTheStopComesNeverHangs) {
  for (int round = 0; round < 2000; ++round) {
    std::mutex mu;
    std::condition_variable cv;
    StopSource source;
    const auto deadline = Clock::now() + std::chrono::microseconds(round % 50);
    JoiningThread stopper([&] { source.RequestStop(); });
    std::unique_lock lock(mu);
    (void)WaitUnlessStopped(cv, lock, source.Token(), deadline, [] { return false; });
  }
}

TEST(Stop, AJoiningThreadJoinsWhileTheScopeUnwinds) {
  std::atomic<bool> finished{false};
  try {
    const JoiningThread worker([&] {
      std::this_thread::sleep_for(20ms);
      finished = true;
    });
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
    EXPECT_TRUE(finished);
  }
}

}  // namespace
}  // namespace wavetally::base
