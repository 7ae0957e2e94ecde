// The civil calendar of the standard library, against which the tests check day numbers.
#pragma once

#include <chrono>
#include <cstdint>

namespace korva::testing {

namespace chr = std::chrono;

// The civil date of a day number, by the standard library's calendar.
inline chr::year_month_day Civil(int32_t day_number) {
  return chr::year_month_day{chr::sys_days{chr::year{1900} / chr::March / 1} +
                             chr::days{day_number}};
}

inline int32_t DayOf(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      (chr::sys_days{chr::year{y} / m / d} - chr::sys_days{chr::year{1900} / chr::March / 1})
          .count());
}

}  // namespace korva::testing
