// The lines between the threads that log and the one thread that writes
// them out. Bounded in bytes: when the writer cannot keep up (a paused
// terminal, a pipe nobody reads) new lines are dropped and counted instead of
// making the threads that log wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace wavetally::base {

class LogQueue {
 public:
  // One queued entry: a whole line, or (line empty) the number of lines
  // dropped at this point of the sequence.
  struct Entry {
    std::string line;
    std::uint64_t dropped = 0;
  };
  struct Batch {
    std::deque<Entry> entries;
    std::size_t bytes = 0;
  };

  // `max_bytes` bounds the line bytes held, taken and not yet written
  // included, so the bound is on memory.
  explicit LogQueue(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Queues `line`, or drops and counts it when it does not fit. Never waits
  // on the writer.
  void Push(std::string line);

  // The writer's side: waits for entries and takes all of them, in order. A
  // count of dropped lines that nothing has followed yet comes as an entry of
  // its own, so the writer reports it once it catches up.
  Batch Take();
  // The writer has written `batch`: its room is free again.
  void Done(const Batch& batch);

  // Waits at most `timeout` until the writer has written every entry pushed
  // before this call (a pending drop count included). True if it has.
  bool Flush(std::chrono::nanoseconds timeout);

 private:
  void AppendLocked(Entry entry);
  void NoteDropsLocked();

  const std::size_t max_bytes_;
  std::mutex mu_;
  std::condition_variable ready_;    // entries to take
  std::condition_variable written_;  // a batch was written
  std::deque<Entry> entries_;
  std::size_t held_bytes_ = 0;  // queued, or taken and not yet written
  std::uint64_t dropped_ = 0;   // dropped since the last count was queued
  std::uint64_t appended_ = 0;  // entries ever queued
  std::uint64_t done_ = 0;      // entries ever written
};

}  // namespace wavetally::base
