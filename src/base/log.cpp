#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "base/output.hpp"

namespace wavetally::base {

Logger& Logger::Std() {
  // Leaked on purpose: detached connection threads may log during exit.
  static Logger* const logger = new Logger();
  return *logger;
}

Logger::Sink Logger::SetSink(Sink sink) {
  std::lock_guard lock(mu_);
  std::swap(sink_, sink);
  return sink;
}

std::string LogTimePrefix(long long unix_seconds) {
  const auto t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} ", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void Logger::Print(std::string_view text) {
  std::string line = LogTimePrefix(static_cast<long long>(std::time(nullptr)));
  line.reserve(line.size() + text.size() + 1);
  line.append(text).push_back('\n');
  Emit(line);
}

void Logger::Emit(std::string_view line) {
  std::lock_guard lock(mu_);
  if (sink_) {
    sink_(line);
    return;
  }
  WriteAll(STDERR_FILENO, line);
}

}  // namespace wavetally::base
