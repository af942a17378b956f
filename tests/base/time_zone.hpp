// The time zone that the C library's local time follows, set by a test.
#pragma once

#include <optional>
#include <string>

namespace wavetally::testing {

// Sets TZ (a POSIX zone such as "XST-5:30", which Windows reads too) while
// it lives, then puts back what was there.
class TimeZone {
 public:
  TimeZone();
  ~TimeZone();
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

  void Set(const char* tz);

 private:
  std::optional<std::string> saved_;
};

}  // namespace wavetally::testing
