/*
 * Checks the delay queue's timing, byte limit and ring storage, and the loss draw's rate and
 * repeatability. Time points are made up and passed in, so nothing sleeps or reads a clock.
 * Packets carry a pattern derived from a tag, which lets a test rebuild the expected bytes when a
 * packet comes out. The queue is also run beside a simple deque model, and both must agree after
 * each step.
 */
#include "delay_queue.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace wavetally::delay_line {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// Byte i is (tag * 131 + i) mod 256, so tag 1 starts 131, 132, 133. As 131 is odd, tags that
// differ mod 256 give a different byte at each position, which exposes swapped or overwritten
// packets.
std::vector<std::byte> Packet(std::size_t size, unsigned tag) {
  std::vector<std::byte> p(size);
  for (std::size_t i = 0; i < size; ++i)
    p[i] = static_cast<std::byte>((tag * 131 + i) & 0xff);
  return p;
}

// Spans have no equality operator, so the bytes are copied into a vector to compare them.
std::vector<std::byte> Copy(std::span<const std::byte> s) {
  return {s.begin(), s.end()};
}

TEST(DelayQueue, EachPacketIsDueAtItsArrivalPlusTheDelayInArrivalOrder) {
  const Clock::time_point t0{};
  DelayQueue q(microseconds(10'250), 1 << 20, 1500);
  // Two packets share an arrival time, so they are due together and must still leave in the order
  // they were pushed.
  const std::vector<microseconds> arrivals{microseconds(0), microseconds(1), microseconds(1),
                                           microseconds(7'000), microseconds(30'000)};
  for (unsigned i = 0; i < arrivals.size(); ++i) {
    ASSERT_TRUE(q.Push(Packet(100 + i, i), t0 + arrivals[i]));
  }
  for (unsigned i = 0; i < arrivals.size(); ++i) {
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.NextDue(), t0 + arrivals[i] + microseconds(10'250)) << "packet " << i;
    EXPECT_EQ(Copy(q.Front()), Packet(100 + i, i)) << "packet " << i;
    q.Pop();
  }
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(DelayQueue, AFullQueueDropsAndCountsUntilRoomIsFreed) {
  DelayQueue q(milliseconds(1), 3000, 1500);
  const Clock::time_point t{};
  EXPECT_TRUE(q.Push(Packet(1000, 1), t));
  EXPECT_TRUE(q.Push(Packet(1000, 2), t));
  EXPECT_TRUE(q.Push(Packet(1000, 3), t));  // exactly at the limit
  EXPECT_FALSE(q.Push(Packet(1, 4), t));
  EXPECT_EQ(q.drops(), 1u);
  EXPECT_EQ(q.bytes(), 3000u);
  q.Pop();
  // The pop leaves 2000 bytes held and room for 1000: 1001 is refused, and 1000 then fits because
  // a drop takes up no room.
  EXPECT_FALSE(q.Push(Packet(1001, 5), t));
  EXPECT_TRUE(q.Push(Packet(1000, 6), t));
  EXPECT_EQ(q.drops(), 2u);

  DelayQueue small(milliseconds(1), 1000, 1500);
  EXPECT_FALSE(small.Push(Packet(1001, 7), t)) << "a packet larger than the whole bound";
  EXPECT_EQ(small.drops(), 1u);
}

// Against a plain model, with sizes that make the ring wrap at every offset:
// a packet is dropped exactly when the bytes held would pass the limit (never
// for want of contiguous room), and every packet comes out intact and in order.
TEST(DelayQueue, MatchesAModelQueueThroughManyWraps) {
  // The smallest limit equals the largest packet, so one packet can fill the queue by itself.
  for (const std::size_t limit : {1500u, 4000u, 9001u}) {
    DelayQueue q(milliseconds(0), limit, 1500);
    std::deque<std::vector<std::byte>> model;
    std::size_t model_bytes = 0;
    std::uint64_t model_drops = 0;
    std::mt19937 rng(static_cast<unsigned>(limit));
    std::uniform_int_distribution<std::size_t> size(1, 1500);
    for (unsigned i = 0; i < 20'000; ++i) {
      // About two steps in three push and the rest pop, so the queue keeps running into its limit.
      if (rng() % 3 != 0) {
        auto p = Packet(size(rng), i);
        // Worked out before the push and without regard to ring offsets, so a refusal for lack of
        // contiguous room would show as a mismatch.
        const bool fits = model_bytes + p.size() <= limit;
        ASSERT_EQ(q.Push(p, Clock::time_point{}), fits) << "limit " << limit << " step " << i;
        if (fits) {
          model_bytes += p.size();
          model.push_back(std::move(p));
        } else {
          ++model_drops;
        }
      } else if (!model.empty()) {
        // Compared before either side pops, since the span from Front is valid only until Pop.
        ASSERT_EQ(Copy(q.Front()), model.front()) << "limit " << limit << " step " << i;
        model_bytes -= model.front().size();
        model.pop_front();
        q.Pop();
      }
      ASSERT_EQ(q.bytes(), model_bytes);
    }
    EXPECT_EQ(q.drops(), model_drops);
    EXPECT_GT(model_drops, 0u) << "the bound was never reached";
  }
}

TEST(LossDraw, LosesTheShareAndRepeatsWithTheSeed) {
  struct Case {
    double share;
    int low, high;  // losses out of 100'000: wide, the draw is random
  };
  // The middle ranges reach nearly five standard deviations either side of the mean: for 0.01 the
  // mean is 1000 and the deviation about 31. Shares 0 and 1 must be exact.
  for (const Case c : {Case{0, 0, 0}, Case{0.01, 850, 1150}, Case{0.3, 29'300, 30'700},
                       Case{1, 100'000, 100'000}}) {
    LossDraw draw(c.share, 42, 0);
    LossDraw again(c.share, 42, 0);
    int lost = 0;
    bool repeats = true;
    for (int i = 0; i < 100'000; ++i) {
      const bool l = draw.Lose();
      lost += l;
      // After a first mismatch the && stops advancing `again`, which does no harm because
      // `repeats` then stays false.
      repeats = repeats && l == again.Lose();
    }
    EXPECT_GE(lost, c.low) << "share " << c.share;
    EXPECT_LE(lost, c.high) << "share " << c.share;
    EXPECT_TRUE(repeats) << "share " << c.share;
  }
}

TEST(LossDraw, StreamsAndSeedsDrawApart) {
  auto pattern = [](std::uint64_t seed, std::uint32_t stream) {
    LossDraw draw(0.5, seed, stream);
    std::vector<bool> out(256);
    // Elements of vector<bool> are reached through temporary proxies, which `auto&` could not bind
    // to.
    for (auto&& b : out)
      b = draw.Lose();
    return out;
  };
  EXPECT_NE(pattern(1, 0), pattern(1, 1)) << "the two directions lose the same packets";
  EXPECT_NE(pattern(1, 0), pattern(2, 0));
  EXPECT_NE(pattern(1, 0), pattern(std::uint64_t{1} << 32, 0)) << "the seed's high half is unused";
}

}  // namespace
}  // namespace wavetally::delay_line
