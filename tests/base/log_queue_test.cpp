#include "base/log_queue.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/joining_thread.hpp"

namespace wavetally::base {
namespace {

using namespace std::chrono_literals;

// A batch as text: lines as they are, a drop count as "#N".
std::vector<std::string> Shown(const LogQueue::Batch& batch) {
  std::vector<std::string> out;
  for (const auto& e : batch.entries)
    out.push_back(e.dropped > 0 ? std::string("#").append(std::to_string(e.dropped)) : e.line);
  return out;
}

TEST(LogQueue, DropsWhatDoesNotFitAndCountsItWhereTheLinesWentMissing) {
  LogQueue q(10);
  q.Push("aaaa");
  q.Push("bbbb");
  q.Push("cc");  // exactly full
  q.Push("d");
  q.Push("e");
  const LogQueue::Batch first = q.Take();
  // Nothing came after the drops: the count still reaches the writer.
  EXPECT_EQ(Shown(first), (std::vector<std::string>{"aaaa", "bbbb", "cc", "#2"}));
  EXPECT_EQ(first.bytes, 10u);

  // Taken is not yet written: the room stays in use until Done.
  q.Push("f");
  q.Done(first);
  q.Push("gggggggggg");
  q.Push("h");
  EXPECT_EQ(Shown(q.Take()), (std::vector<std::string>{"#1", "gggggggggg", "#1"}));
}

TEST(LogQueue, FlushWaitsForTheWriterAndGivesUpAtItsTimeOut) {
  LogQueue q(1024);
  EXPECT_TRUE(q.Flush(0ns)) << "nothing queued, nothing to wait for";
  q.Push("one");
  EXPECT_FALSE(q.Flush(1ms)) << "no writer yet";

  std::vector<std::string> written;
  base::JoiningThread writer([&] {
    for (int taken = 0; taken < 2;) {
      const LogQueue::Batch b = q.Take();
      for (const auto& e : b.entries)
        written.push_back(e.line);
      taken += static_cast<int>(b.entries.size());
      q.Done(b);
    }
  });
  q.Push("two");
  ASSERT_TRUE(q.Flush(10s));
  EXPECT_EQ(written, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace wavetally::base
