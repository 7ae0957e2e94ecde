/*
 * Converts between dates and day numbers using years that begin in March, which puts the leap day
 * at the end of a year.
 */
#include "base/daynumber.h"

namespace korva {

int32_t DayNumberFromDate(int32_t year_offset, int32_t month, int32_t day, bool window) {
  if (year_offset == 0 && month == 0 && day == 0) return 0;
  int64_t y = year_offset;
  int64_t m = month;
  if (y < 100 || y >= 200) {
    y = ((y % 100) + 100) % 100;
    if (window && y < 32) y += 100;
  }
  if (m < 3) {
    m += 12;
    y -= 1;
  }
  // 1 January 2000 is month 13 of year 99: 36159 + 306 + 1 - 1 = 36465.
  const int64_t n = (y * 1461) / 4 + (153 * m - 457) / 5 + day - 1;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

void DayNumberToDate(uint16_t day_number, CalendarFields* fields) {
  const int32_t b = 4 * static_cast<int32_t>(day_number) + 3;
  // Going back, 36465 gives b = 145863 and c = 1532, hence day 1, month 10 counted from March,
  // year 1901 + 99.
  const int32_t c = ((b % 1461) / 4) * 5 + 2;
  fields->day = static_cast<uint16_t>((c % 153) / 5 + 1);
  const int32_t m = c / 153;
  if (m < 10) {
    fields->month = static_cast<uint16_t>(m + 3);
    fields->year = static_cast<uint16_t>(1900 + b / 1461);
  } else {
    fields->month = static_cast<uint16_t>(m - 9);
    fields->year = static_cast<uint16_t>(1901 + b / 1461);
  }
}

}  // namespace korva
