/*
 * Converts between calendar dates and fixed-width digit text. Writing puts out day, month and year
 * as digit pairs; reading turns the text into one integer, splits it by remainders and hands the
 * parts to the day-number calendar.
 */
#include "values/calendar.h"

#include "values/status.h"
#include "values/text.h"

namespace korva {
namespace {

void TwoDigits(int32_t value, char* out) {
  // Drops the century: a year of 105 gives "05". Values must not be negative.
  const int32_t v = value % 100;
  out[0] = static_cast<char>('0' + v / 10);
  out[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

void DateToDdmmyy(const CalendarFields* fields, char out[6]) {
  TwoDigits(fields->day, out);
  TwoDigits(fields->month, out + 2);
  TwoDigits(fields->year, out + 4);
}

int32_t DateTextToDayNumber(const char* digits, int32_t length, bool window, uint16_t* out) {
  const int32_t v = DigitsToInt32(digits, length);
  if (v < 0) return kValueRefused;
  int32_t year_digits;
  int32_t year_offset;
  int32_t rest;
  switch (length) {
    case 6:
      year_digits = v % 100;
      year_offset = year_digits;
      // With the window, "010205" gives year 5, hence offset 105, and rest 102: month 2, day 1.
      if (window && year_offset < 32) year_offset += 100;
      rest = v / 100;
      break;
    case 7:
      year_digits = v % 1000;
      if (year_digits < 900) return kValueRefused;
      year_offset = year_digits - 900;
      rest = v / 1000;
      break;
    case 8:
      year_digits = v % 10000;
      if (year_digits < 1900) return kValueRefused;
      year_offset = year_digits - 1900;
      rest = v / 10000;
      break;
    default:
      return kValueRefused;
  }
  const int32_t month = rest % 100;
  const int32_t day = rest / 100;
  int32_t n = 0;
  // Tests year_digits, not year_offset, which the window has already raised to 100 for "000000".
  if (year_digits != 0 || month != 0 || day != 0) {
    // Years from 2100 on lie beyond the last day number; the normalisation would fold them back.
    if (year_offset >= 200) return kValueRefused;
    n = DayNumberFromDate(year_offset, month, day, false);
  }
  if (n < 0 || n > kDayNumberMax) return kValueRefused;
  if (out != nullptr) *out = static_cast<uint16_t>(n);
  return 0;
}

}  // namespace korva
