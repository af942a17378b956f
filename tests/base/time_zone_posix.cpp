#include <cstdlib>
#include <ctime>

#include "time_zone.hpp"

namespace wavetally::testing {

TimeZone::TimeZone() {
  if (const char* old = std::getenv("TZ")) saved_ = old;
}

TimeZone::~TimeZone() {
  if (saved_) {
    ::setenv("TZ", saved_->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

void TimeZone::Set(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

}  // namespace wavetally::testing
