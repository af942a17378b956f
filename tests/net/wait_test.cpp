// Waiting on sockets: a deadline is never met early, whatever its fraction
// of a millisecond, and a waker ends a wait from another thread.
#include "net/wait.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "conn_pair.hpp"
#include "net/waker.hpp"

namespace wavetally::net {
namespace {

using namespace std::chrono_literals;

TEST(WaitUntil, NeverEndsBeforeItsDeadline) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  for (const auto left : {0us, 300us, 1300us, 20000us}) {
    WaitItem idle{pair.client->fd(), false};  // nothing to read
    const auto deadline = Conn::Clock::now() + left;
    const auto n = WaitUntil(std::span(&idle, 1), deadline);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    EXPECT_EQ(*n, 0) << left.count() << " us";
    EXPECT_FALSE(idle.ready);
    EXPECT_GE(Conn::Clock::now(), deadline) << left.count() << " us";
  }
}

TEST(Waker, EndsAWaitFromAnotherThreadAndStaysReadable) {
  ConnPair pair = MakePair("127.0.0.1");
  ASSERT_TRUE(pair.client);
  auto waker = Waker::Open();
  ASSERT_TRUE(waker.has_value()) << waker.error().text();
  std::thread wake([&] { waker->Wake(); });
  WaitItem items[2] = {{pair.client->fd(), false}, {waker->handle(), false}};
  const auto n = WaitIndefinitely(items);
  wake.join();
  ASSERT_TRUE(n.has_value()) << n.error().text();
  EXPECT_FALSE(items[0].ready);
  EXPECT_TRUE(items[1].ready);

  waker->Wake();  // again: never blocks, still readable
  WaitItem again{waker->handle(), false};
  EXPECT_EQ(WaitUntil(std::span(&again, 1), Conn::Clock::now() + 10s).value_or(0), 1);
}

}  // namespace
}  // namespace wavetally::net
