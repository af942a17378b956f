// Waiting on sockets: a deadline is never met early, whatever its fraction
// of a millisecond, and a waker ends a wait from another thread.
#include "net/wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/socket_calls.hpp"
#include "net/waker.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitUntil, NeverEndsBeforeItsDeadline) {
  const Listening idle = ListenOnAll(0);  // no one connects: nothing to read
  ASSERT_TRUE(idle.fd.valid()) << idle.step;
  for (const auto left : {0us, 300us, 1300us, 20000us}) {
    WaitItem item{&idle.fd, false};
    const auto deadline = Clock::now() + left;
    const auto n = WaitUntil(std::span(&item, 1), deadline);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    EXPECT_EQ(*n, 0) << left.count() << " us";
    EXPECT_FALSE(item.ready);
    EXPECT_GE(Clock::now(), deadline) << left.count() << " us";
  }
}

TEST(Waker, EndsAWaitFromAnotherThreadAndStaysReadable) {
  const Listening idle = ListenOnAll(0);
  ASSERT_TRUE(idle.fd.valid()) << idle.step;
  auto waker = Waker::Open();
  ASSERT_TRUE(waker.has_value()) << waker.error().text();
  std::thread wake([&] { waker->Wake(); });
  WaitItem items[2] = {{&idle.fd, false}, {&waker->handle(), false}};
  const auto n = WaitIndefinitely(items);
  wake.join();
  ASSERT_TRUE(n.has_value()) << n.error().text();
  EXPECT_FALSE(items[0].ready);
  EXPECT_TRUE(items[1].ready);

  waker->Wake();  // again: never blocks, still readable
  WaitItem again{&waker->handle(), false};
  EXPECT_EQ(WaitUntil(std::span(&again, 1), Clock::now() + 10s).value_or(0), 1);
}

}  // namespace
}  // namespace wavetally::net
