#include "base/log_queue.hpp"

#include <utility>

namespace wavetally::base {

void LogQueue::Push(std::string line) {
  std::lock_guard lock(mu_);
  if (held_bytes_ + line.size() > max_bytes_) {
    ++dropped_;
    return;
  }
  // The count goes where the lines went missing, before the next one kept.
  NoteDropsLocked();
  held_bytes_ += line.size();
  AppendLocked(Entry{std::move(line), 0});
}

LogQueue::Batch LogQueue::Take() {
  std::unique_lock lock(mu_);
  ready_.wait(lock, [this] { return !entries_.empty() || dropped_ > 0; });
  NoteDropsLocked();
  Batch batch;
  batch.entries.swap(entries_);
  for (const Entry& e : batch.entries)
    batch.bytes += e.line.size();
  return batch;
}

void LogQueue::Done(const Batch& batch) {
  {
    std::lock_guard lock(mu_);
    held_bytes_ -= batch.bytes;
    done_ += batch.entries.size();
  }
  written_.notify_all();
}

bool LogQueue::Flush(std::chrono::nanoseconds timeout) {
  std::unique_lock lock(mu_);
  NoteDropsLocked();
  const std::uint64_t target = appended_;
  return written_.wait_for(lock, timeout, [&] { return done_ >= target; });
}

void LogQueue::AppendLocked(Entry entry) {
  entries_.push_back(std::move(entry));
  ++appended_;
  ready_.notify_one();
}

// A count is a few bytes and at most one per run of drops: it is queued
// even when the lines fill the bound.
void LogQueue::NoteDropsLocked() {
  if (dropped_ == 0) return;
  AppendLocked(Entry{{}, std::exchange(dropped_, 0)});
}

}  // namespace wavetally::base
