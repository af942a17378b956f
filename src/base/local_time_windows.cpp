#include <time.h>

#include "base/local_time.hpp"

namespace wavetally::base {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  // A failed conversion sets every field to -1; give the zero fields that a
  // failed localtime_r leaves on POSIX.
  if (::localtime_s(&tm, &t) != 0) return std::tm{};
  return tm;
}

}  // namespace wavetally::base
