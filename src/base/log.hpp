// The receiver's process-wide line logger. Each line gets a local date-time
// prefix and a line break. Lines for standard error go through a bounded
// queue to one writer thread, so a stalled standard error never holds up the
// thread that logs; lines leave whole, one writer, never interleaved.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/log_queue.hpp"

namespace wavetally::base {

class Logger {
 public:
  // Receives each complete line, prefix and line break included.
  using Sink = std::function<void(std::string_view line)>;

  // Line bytes waiting for standard error; lines beyond it are dropped and
  // counted, and "... N log lines dropped" takes their place.
  static constexpr std::size_t kQueueBytes = 4 * 1024 * 1024;

  // The standard logger, writing to standard error. It is never destroyed, so
  // connection threads that outlive main may still log.
  static Logger& Std();

  // Sends lines to `sink` instead, at once and on the thread that logs
  // (tests); an empty sink restores standard error. Returns the sink that was
  // in place.
  Sink SetSink(Sink sink);

  // Logs one line: "YYYY/MM/DD HH:MM:SS " + text + "\n".
  void Print(std::string_view text);

  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }

  // Waits at most `timeout` until the lines logged so far have reached
  // standard error. True if they have.
  bool Flush(std::chrono::nanoseconds timeout);

 private:
  Logger() = default;
  bool StartWriterLocked();
  void WriteQueued();

  std::mutex mu_;
  Sink sink_;  // empty: standard error
  bool writer_started_ = false;
  LogQueue queue_{kQueueBytes};
};

// The prefix for a given Unix time in seconds, in local time: "2024/03/05 14:07:09 ".
std::string LogTimePrefix(long long unix_seconds);

// The line that stands for `count` dropped lines, prefix and line break included.
std::string DroppedLinesLine(long long unix_seconds, std::uint64_t count);

}  // namespace wavetally::base
