#include "base/local_time.hpp"

namespace wavetally::base {

std::tm LocalTime(std::time_t t) {
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return tm;
}

}  // namespace wavetally::base
