// Cancellation at random moments of whole tests against the real receiver:
// connections start and end while their watchers abort them. Run under the
// thread sanitizer this is where a race between abort and close would show.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "base/stop.hpp"
#include "client/run_test.hpp"
#include "server/receiver_fixture.hpp"

namespace wavetally::client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class CancelStressTest : public server::ReceiverTest {};

TEST_F(CancelStressTest, CancellingAtAnyMomentEndsTheTestCleanly) {
  Config cfg;
  cfg.Host = "127.0.0.1";
  cfg.Port = port_;
  cfg.PingCount = 2;
  cfg.PingIntervalMs = 1;
  cfg.TestDuration = 40ms;
  cfg.ParallelStreams = 3;
  cfg.ConnectTimeout = 5s;

  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> delay_us(0, 120'000);
  const auto until = Clock::now() + 3s;
  int runs = 0;
  for (; runs < 40 && Clock::now() < until; ++runs) {
    const auto delay = std::chrono::microseconds(delay_us(rng));
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", run " << runs << ", cancelled after "
                                      << delay.count() << " us");
    base::StopSource stop;
    auto running = std::async(std::launch::async, [&] { return RunTest(stop.Token(), cfg); });
    std::this_thread::sleep_for(delay);
    stop.RequestStop();
    ASSERT_EQ(running.wait_for(10s), std::future_status::ready) << "a cancelled test hung";
    auto result = running.get();
    // A test that finished before the request stands; any other ends as cut
    // off here, never with some other failure.
    if (!result) {
      EXPECT_TRUE(base::Is(result.error(), base::ErrorKind::Canceled) ||
                  base::Is(result.error(), base::ErrorKind::Closed))
          << result.error().text();
    }
  }
  EXPECT_GE(runs, 5);
}

}  // namespace
}  // namespace wavetally::client
