// The local calendar time, safe from any thread.
#pragma once

#include <ctime>

namespace wavetally::base {

// The calendar fields of `t` in the local time zone.
std::tm LocalTime(std::time_t t);

}  // namespace wavetally::base
