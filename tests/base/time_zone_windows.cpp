#include <stdlib.h>
#include <time.h>

#include "time_zone.hpp"

namespace wavetally::testing {

TimeZone::TimeZone() {
  if (const char* old = std::getenv("TZ")) saved_ = old;
}

// An empty value removes the variable.
TimeZone::~TimeZone() {
  ::_putenv_s("TZ", saved_ ? saved_->c_str() : "");
  ::_tzset();
}

void TimeZone::Set(const char* tz) {
  ::_putenv_s("TZ", tz);
  ::_tzset();
}

}  // namespace wavetally::testing
