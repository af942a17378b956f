// What an upload stream counts after each chunk: what the receiver has
// acknowledged since the last chunk, never more than was written, never the
// request ahead of the data, and what was written once the platform cannot
// tell.
#include "client/delivered_bytes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace wavetally::client {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::int64_t kWhole = static_cast<std::int64_t>(kChunk);

// Answers each ask with the next scripted queue length; nullopt fails it.
class ScriptedQueue {
 public:
  explicit ScriptedQueue(std::vector<std::optional<std::size_t>> answers)
      : answers_(std::move(answers)) {}
  base::Result<std::size_t> operator()() {
    const auto answer = answers_.at(asked_++);
    if (!answer) return base::Fail(base::MakeError("no send queue here"));
    return *answer;
  }
  std::size_t asked() const { return asked_; }

 private:
  std::vector<std::optional<std::size_t>> answers_;
  std::size_t asked_ = 0;
};

TEST(DeliveredBytes, CountsWhatLeftTheQueueAndNeverMoreThanWasWritten) {
  struct Row {
    std::string name;
    std::vector<std::optional<std::size_t>> queued;  // after each chunk
    std::vector<std::int64_t> added;
    std::size_t asked;
  };
  const std::vector<Row> rows = {
      {"acknowledged at once", {0, 0, 0}, {kWhole, kWhole, kWhole}, 3},
      {"the request still queued ahead of the data",
       {kChunk + 40, 100'000, 0},
       {0, 2 * kWhole - 100'000, kWhole + 100'000},
       3},
      {"a queue that grows adds nothing and takes nothing back",
       {1000, 2 * kChunk, 0},
       {kWhole - 1000, 0, 2 * kWhole + 1000},
       3},
      {"the platform cannot tell: written bytes from then on, never asked again",
       {1000, std::nullopt, 0},
       {kWhole - 1000, kWhole + 1000, kWhole},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DeliveredBytes delivered;
    ScriptedQueue queue(row.queued);
    auto now = DeliveredBytes::Clock::now();
    std::vector<std::int64_t> added;
    for (std::size_t i = 0; i < row.added.size(); ++i) {
      added.push_back(delivered.AfterWrite(kChunk, now, queue));
      now += DeliveredBytes::kAskEvery;
    }
    EXPECT_EQ(added, row.added);
    EXPECT_EQ(queue.asked(), row.asked);
  }
}

TEST(DeliveredBytes, AsksAtMostOncePerIntervalAndCatchesUpAtTheNextAsk) {
  DeliveredBytes delivered;
  ScriptedQueue queue({kChunk, 0});
  const auto start = DeliveredBytes::Clock::now();
  EXPECT_EQ(delivered.AfterWrite(kChunk, start, queue), 0);
  EXPECT_EQ(delivered.AfterWrite(kChunk, start + DeliveredBytes::kAskEvery / 2, queue), 0);
  EXPECT_EQ(queue.asked(), 1u);
  EXPECT_EQ(delivered.AfterWrite(kChunk, start + DeliveredBytes::kAskEvery, queue), 3 * kWhole);
  EXPECT_EQ(queue.asked(), 2u);
}

// Between writes (a write waiting for room, the wait for the last
// acknowledgement after the half-close) the kernel is asked at once, however
// recent the last ask. After the half-close one unacknowledged byte in the
// queue is the FIN, not data: everything is delivered then.
TEST(DeliveredBytes, AskedNowCountsWhatDrainedAndKnowsWhenAllIsDelivered) {
  DeliveredBytes delivered;
  ScriptedQueue queue({2 * kChunk, 1000, 1001, 1, 0});
  const auto start = DeliveredBytes::Clock::now();
  EXPECT_EQ(delivered.AfterWrite(kChunk, start, queue), 0);
  EXPECT_EQ(delivered.AfterWrite(1000, start, queue), 0);  // a write cut short
  EXPECT_FALSE(delivered.AllDelivered());
  EXPECT_EQ(delivered.Now(queue), kWhole);
  delivered.HalfClosed();
  EXPECT_EQ(delivered.Now(queue), 0);  // 1000 data bytes and the FIN still out
  EXPECT_FALSE(delivered.AllDelivered());
  EXPECT_EQ(delivered.Now(queue), 1000);  // only the FIN is left
  EXPECT_TRUE(delivered.AllDelivered());
  EXPECT_EQ(delivered.Now(queue), 0);
  EXPECT_TRUE(delivered.AllDelivered());
  EXPECT_FALSE(delivered.Blind());
}

// A platform that cannot make one count answers with the most there can be,
// every byte written and a FIN: that count adds nothing, stays no reason to
// count writes instead, and the next count that can be made adds what it
// left, after the half-close too.
TEST(DeliveredBytes, ACountThatCannotBeMadeAddsNothingAndTheNextCatchesUp) {
  DeliveredBytes delivered;
  ScriptedQueue queue({kChunk + 1, 1000, 2 * kChunk + 1, 2 * kChunk + 1, 0});
  const auto start = DeliveredBytes::Clock::now();
  EXPECT_EQ(delivered.AfterWrite(kChunk, start, queue), 0);
  EXPECT_EQ(delivered.Now(queue), kWhole - 1000);
  EXPECT_EQ(delivered.AfterWrite(kChunk, start + DeliveredBytes::kAskEvery, queue), 0);
  delivered.HalfClosed();
  EXPECT_EQ(delivered.Now(queue), 0);
  EXPECT_FALSE(delivered.AllDelivered());
  EXPECT_FALSE(delivered.Blind());
  EXPECT_EQ(delivered.Now(queue), kWhole + 1000);
  EXPECT_TRUE(delivered.AllDelivered());
  EXPECT_EQ(queue.asked(), 5u);
}

TEST(DeliveredBytes, BlindCountsWhatWasWrittenAndSaysSo) {
  DeliveredBytes delivered;
  ScriptedQueue queue({std::nullopt});
  EXPECT_EQ(delivered.AfterWrite(kChunk, DeliveredBytes::Clock::now(), queue), kWhole);
  EXPECT_TRUE(delivered.Blind());
  EXPECT_EQ(delivered.Now(queue), 0);
  EXPECT_EQ(queue.asked(), 1u);
}

}  // namespace
}  // namespace wavetally::client
