// The receiver's process-wide line logger. Each line gets a local date-time
// prefix and a line break and leaves in one write, so lines written by
// concurrent connections never interleave.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace wavetally::base {

class Logger {
 public:
  // Receives each complete line, prefix and line break included.
  using Sink = std::function<void(std::string_view line)>;

  // The standard logger, writing to standard error. It is never destroyed, so
  // connection threads that outlive main may still log.
  static Logger& Std();

  // Sends lines to `sink` instead (tests); an empty sink restores standard
  // error. Returns the sink that was in place.
  Sink SetSink(Sink sink);

  // Logs one line: "YYYY/MM/DD HH:MM:SS " + text + "\n".
  void Print(std::string_view text);

  template <typename... Args>
  void Printf(fmt::format_string<Args...> format, Args&&... args) {
    Print(fmt::format(format, std::forward<Args>(args)...));
  }

 private:
  Logger() = default;
  void Emit(std::string_view line);

  std::mutex mu_;
  Sink sink_;  // empty: standard error
};

// The prefix for a given Unix time in seconds, in local time: "2024/03/05 14:07:09 ".
std::string LogTimePrefix(long long unix_seconds);

}  // namespace wavetally::base
