#include "base/log.hpp"

#include <ctime>
#include <system_error>
#include <thread>

#include "base/local_time.hpp"
#include "base/output.hpp"

namespace wavetally::base {

namespace {

// What the writer hands to one write call: large enough to drain a backlog
// quickly, small enough not to double the queue's memory.
constexpr std::size_t kWriteChunk = 64 * 1024;

long long Now() {
  return static_cast<long long>(std::time(nullptr));
}

}  // namespace

Logger& Logger::Std() {
  // Leaked on purpose: detached connection threads may log during exit, and
  // the writer thread runs until the process ends.
  static Logger* const logger = new Logger();
  return *logger;
}

Logger::Sink Logger::SetSink(Sink sink) {
  std::lock_guard lock(mu_);
  std::swap(sink_, sink);
  return sink;
}

std::string LogTimePrefix(long long unix_seconds) {
  const std::tm tm = LocalTime(static_cast<std::time_t>(unix_seconds));
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string DroppedLinesLine(long long unix_seconds, std::uint64_t count) {
  return LogTimePrefix(unix_seconds) + fmt::format("... {} log lines dropped\n", count);
}

void Logger::Print(std::string_view text) {
  std::string line = LogTimePrefix(Now());
  line.reserve(line.size() + text.size() + 1);
  line.append(text).push_back('\n');
  std::lock_guard lock(mu_);
  if (sink_) {
    sink_(line);
    return;
  }
  if (StartWriterLocked()) {
    queue_.Push(std::move(line));
    return;
  }
  WriteAll(StdStream::Err, line);  // no thread to spare: write it here, as a last resort
}

bool Logger::Flush(std::chrono::nanoseconds timeout) {
  return queue_.Flush(timeout);
}

bool Logger::StartWriterLocked() {
  if (writer_started_) return true;
  try {
    std::thread(&Logger::WriteQueued, this).detach();
  } catch (const std::system_error&) {
    return false;  // tried again at the next line
  }
  writer_started_ = true;
  return true;
}

void Logger::WriteQueued() {
  std::string chunk;
  for (;;) {
    const LogQueue::Batch batch = queue_.Take();
    for (const LogQueue::Entry& e : batch.entries) {
      const std::string line = e.dropped > 0 ? DroppedLinesLine(Now(), e.dropped) : std::string();
      const std::string_view text = e.dropped > 0 ? std::string_view(line) : e.line;
      if (!chunk.empty() && chunk.size() + text.size() > kWriteChunk) {
        WriteAll(StdStream::Err, chunk);
        chunk.clear();
      }
      chunk.append(text);
    }
    WriteAll(StdStream::Err, chunk);
    chunk.clear();
    queue_.Done(batch);
  }
}

}  // namespace wavetally::base
