/*
 * Parses time texts into milliseconds, splits milliseconds into digit pairs, and reads the local
 * clock. Parsing first picks digit positions from the text length, then checks every pair before
 * storing a result. The clock reading refreshes the shared calendar fields as a side effect,
 * whether or not the caller wants a timestamp.
 */
#include "values/timeofday.h"

#include "platform/platform.h"
#include "values/calendar.h"
#include "values/state.h"
#include "values/status.h"

namespace korva {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Two digits at text[at]; false when either is not a digit.
bool TwoDigits(const char* text, int32_t at, uint32_t* value) {
  if (!IsDigit(text[at]) || !IsDigit(text[at + 1])) return false;
  *value = static_cast<uint32_t>(text[at] - '0') * 10u + static_cast<uint32_t>(text[at + 1] - '0');
  return true;
}

void PutTwoDigits(uint32_t value, char* out) {
  // The remainder keeps the output at two digits; an hour count of 1193, the largest a 32-bit
  // millisecond value gives, is written as "93".
  const uint32_t v = value % 100u;
  out[0] = static_cast<char>('0' + v / 10u);
  out[1] = static_cast<char>('0' + v % 10u);
}

}  // namespace

int32_t TimeTextToMilliseconds(const char* text, int32_t length, uint32_t* out) {
  // Where the hours, minutes and seconds begin in each form; -1 for no seconds.
  int32_t minutes_at;
  int32_t seconds_at;
  switch (length) {
    case 4:
      minutes_at = 2;
      seconds_at = -1;
      break;
    case 5:
      minutes_at = 3;
      seconds_at = -1;
      break;
    case 6:
      minutes_at = 2;
      seconds_at = 4;
      break;
    case 8:
      // Only this form has two separators to compare, so "12:30.45" is refused here before its
      // digits are looked at.
      if (text[2] != text[5]) return kValueRefused;
      minutes_at = 3;
      seconds_at = 6;
      break;
    default:
      return kValueRefused;
  }
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t seconds = 0;
  if (!TwoDigits(text, 0, &hours) || !TwoDigits(text, minutes_at, &minutes)) return kValueRefused;
  if (seconds_at >= 0 && !TwoDigits(text, seconds_at, &seconds)) return kValueRefused;
  // Even "99:99:99" gives 362439000, which fits in 32 bits and cannot collide with the no-time
  // value.
  if (out != nullptr) *out = (hours * 3600u + minutes * 60u + seconds) * 1000u;
  return 0;
}

void MillisecondsToHhmmss(uint32_t milliseconds, char out[6]) {
  // Each division drops the smaller units: 45296789 gives 12, 34 and 56, and the remaining 789
  // milliseconds are lost.
  PutTwoDigits(milliseconds / 3600000u, out);
  PutTwoDigits(milliseconds / 60000u % 60u, out + 2);
  PutTwoDigits(milliseconds / 1000u % 60u, out + 4);
}

void CurrentDateTime(Timestamp* out) {
  OsLocalTime now{};
  OsGetLocalTime(&now);
  g_calendar.year = static_cast<uint16_t>(now.year);
  g_calendar.month = static_cast<uint16_t>(now.month);
  g_calendar.day_of_week = static_cast<uint16_t>(now.weekday);
  g_calendar.day = static_cast<uint16_t>(now.day);
  g_calendar.hour = static_cast<uint16_t>(now.hour);
  g_calendar.minute = static_cast<uint16_t>(now.minute);
  g_calendar.second = static_cast<uint16_t>(now.second);
  g_calendar.milliseconds = static_cast<uint16_t>(now.millisecond);
  // The timestamp is built from the local clock reading rather than from the narrowed 16-bit
  // calendar fields, and it leaves out the milliseconds.
  if (out != nullptr) {
    *out = TimestampFromFields(now.year, now.month, now.day, now.hour, now.minute, now.second);
  }
}

}  // namespace korva
