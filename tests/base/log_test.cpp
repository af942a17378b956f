#include "base/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/joining_thread.hpp"
#include "stderr_pipe.hpp"
#include "time_zone.hpp"

namespace wavetally::base {
namespace {

using namespace std::chrono_literals;

// "YYYY/MM/DD HH:MM:SS " at the start of `line`.
bool StartsWithStamp(std::string_view line) {
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  if (line.size() < shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool ok = shape[i] == 'd' ? (line[i] >= '0' && line[i] <= '9') : line[i] == shape[i];
    if (!ok) return false;
  }
  return true;
}

TEST(LogTimePrefix, IsLocalDateAndTimeThenABlank) {
  testing::TimeZone zone;
  zone.Set("UTC");
  EXPECT_EQ(LogTimePrefix(1709647629), "2024/03/05 14:07:09 ");
  EXPECT_EQ(LogTimePrefix(0), "1970/01/01 00:00:00 ");
  zone.Set("XST-5:30");  // a POSIX zone five and a half hours east
  EXPECT_EQ(LogTimePrefix(1709647629), "2024/03/05 19:37:09 ");
}

TEST(Logger, SinkReceivesWholeLinesWithPrefixAndLineBreak) {
  std::vector<std::string> lines;
  Logger& log = Logger::Std();
  const Logger::Sink old = log.SetSink([&](std::string_view l) { lines.emplace_back(l); });
  log.Printf("[{}] control session opened, client={} (active={})", "127.0.0.1:50312", "\"x\"", 1);
  log.Print("");
  log.SetSink(old);

  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines)
    EXPECT_TRUE(StartsWithStamp(line)) << line;
  EXPECT_EQ(lines[0].substr(20),
            "[127.0.0.1:50312] control session opened, client=\"x\" (active=1)\n");
  EXPECT_EQ(lines[1].substr(20), "\n");
}

// The default sink is standard error: lines from many threads arrive whole
// even through a pipe.
TEST(Logger, ConcurrentLinesOnStandardErrorNeverInterleave) {
  testing::StderrPipe pipe;
  ASSERT_TRUE(pipe.ok());

  std::string captured;
  std::thread reader([&] {
    char buf[4096];
    while (const std::size_t n = pipe.Read(buf, sizeof buf))
      captured.append(buf, n);
  });
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  {
    std::vector<base::JoiningThread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([t] {
        const std::string pad(300, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i)
          Logger::Std().Printf("writer {} line {} {}", t, i, pad);
      });
    }
  }
  ASSERT_TRUE(Logger::Std().Flush(10s));
  pipe.Restore();  // the pipe's last writer goes: the reader sees the end
  reader.join();

  int count = 0;
  std::size_t pos = 0;
  while (pos < captured.size()) {
    const std::size_t end = captured.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string_view one = std::string_view(captured).substr(pos, end - pos);
    ASSERT_TRUE(StartsWithStamp(one)) << one.substr(0, 80);
    // "writer T line I " and then 300 times the writer's own letter.
    const std::string_view text = one.substr(20);
    ASSERT_TRUE(text.starts_with("writer ")) << text.substr(0, 80);
    const char letter = static_cast<char>('a' + (text[7] - '0'));
    const std::size_t pad = text.rfind(' ') + 1;
    EXPECT_EQ(text.substr(pad), std::string(300, letter));
    ++count;
    pos = end + 1;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

// Standard error on a pipe that nobody reads: logging goes on without
// waiting, what does not fit is dropped and counted, and once the pipe is
// read every line arrives whole, the count last.
TEST(Logger, StalledStandardErrorDropsAndCountsInsteadOfWaiting) {
  testing::StderrPipe pipe;
  ASSERT_TRUE(pipe.ok());

  // Well past the queue and the pipe together.
  constexpr int kLines = 6000;
  const std::string pad(1000, 'x');
  for (int i = 0; i < kLines; ++i)
    Logger::Std().Printf("line {} {}", i, pad);

  std::string captured;
  std::thread reader([&] {
    char buf[65536];
    while (const std::size_t n = pipe.Read(buf, sizeof buf))
      captured.append(buf, n);
  });
  const bool flushed = Logger::Std().Flush(10s);
  pipe.Restore();
  reader.join();
  ASSERT_TRUE(flushed);

  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < captured.size();) {
    const std::size_t end = captured.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "a line without its end";
    lines.push_back(std::string_view(captured).substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_GE(lines.size(), 2u);
  int next = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    ASSERT_TRUE(StartsWithStamp(lines[i])) << lines[i].substr(0, 80);
    ASSERT_EQ(lines[i].substr(20), fmt::format("line {} {}", next++, pad));
  }
  const std::string_view last = lines.back();
  ASSERT_TRUE(StartsWithStamp(last)) << last;
  EXPECT_EQ(last.substr(20), fmt::format("... {} log lines dropped", kLines - next));
  EXPECT_GT(kLines - next, 0);
}

}  // namespace
}  // namespace wavetally::base
