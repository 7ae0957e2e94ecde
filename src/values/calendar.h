// Dates as text: the ddmmyy form and the date texts of record fields, over the day-number
// calendar of base/daynumber.h (day numbers, the two-digit-year window, the calendar fields).
#pragma once

#include <cstdint>

#include "base/daynumber.h"

namespace korva {

// Date -> ddmmyy: writes six characters (no terminator), the day, month and year of `fields` as
// two digits each of (value mod 100).
void DateToDdmmyy(const CalendarFields* fields, char out[6]);

// Date text -> day number. The text holds digits only (any other character counts as the digit of
// its low four bits); its length chooses the form:
//  - 6, ddmmyy: a two-digit year; with `window` set 00-31 are 2000-2031, otherwise 1900-1999.
//  - 7, ddmm and a three-digit year 900-999 meaning 1900-1999; below 900 rejected.
//  - 8, ddmmyyyy: a four-digit year, 1900 or later, taken as written; below 1900 rejected.
// Day and month are not range-checked ("000000" is day number 0, no date), but a date whose day
// number lies outside 0 ... kDayNumberMax (before 1 March 1900, after 4 August 2079) is rejected.
// On success returns 0 and stores the day number in *out (when out is not null). On failure
// (another length, a rejected year, a date out of range, a leading '-') returns kValueRefused and
// leaves *out untouched.
// REQUIRES: digits valid for length bytes.
int32_t DateTextToDayNumber(const char* digits, int32_t length, bool window, uint16_t* out);

}  // namespace korva
