// The day-number calendar. A day number is an unsigned 16-bit count of days since 1 March 1900
// (day 0) and reaches 4 August 2079 (day 65535). Every year divisible by 4 counts as a leap year,
// which is right over that whole range. Day number 0 doubles as "no date" in record fields and in
// the dates a stored file keeps.
//
// The two-digit-year window: a two-digit year 00-31 means 2000-2031, 32-99 means 1932-1999.
// Years written with three or four digits are taken as written.
//
// Pure arithmetic, below every layer that keeps or converts a date: the storage engine dates its
// stored files by it, the value conversion reads and writes dates by it.
#pragma once

#include <cstdint>

namespace korva {

// The calendar fields, laid out as the Windows SYSTEMTIME record (16 bits each, in this order).
// The date routines use `year` (the full year), `month` and `day` as their working fields.
struct CalendarFields {
  uint16_t year;
  uint16_t month;
  uint16_t day_of_week;  // 0 Sunday ... 6 Saturday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

constexpr int32_t kDayNumberMax = 65535;

// Day number of the date with year offset Y (years since 1900), month M and day D:
//  1. Year, month and day all 0 give day number 0.
//  2. When Y < 100 or Y >= 200: Y = Y mod 100 and, with `window` set and Y < 32, Y = Y + 100
//     (the two-digit-year window); Y from 100 to 199 (the years 2000 to 2099) is used unchanged.
//  3. trunc(Y' * 1461 / 4) + trunc((153 * M' - 457) / 5) + D - 1, where a month below 3 counts as
//     month M + 12 of year Y - 1.
// Months and days are not range-checked (month 13 is January of the next year). The result is not
// cut to 16 bits: a value outside 0 ... kDayNumberMax names no storable day, and callers test it.
int32_t DayNumberFromDate(int32_t year_offset, int32_t month, int32_t day, bool window);

// Day number -> date: sets fields->year (the full year), fields->month and fields->day; the other
// fields are left as they are.
void DayNumberToDate(uint16_t day_number, CalendarFields* fields);

}  // namespace korva
