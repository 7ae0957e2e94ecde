/*
 * Joins day numbers and times of day into timestamps and converts these to and from a count of
 * seconds, dropping any part of a second.
 */
#include "base/timestamp.h"

#include "base/daynumber.h"

namespace korva {
namespace {

constexpr uint32_t kSecondsTo1904 = 121046400u;  // day number 1401 (1 January 1904) * 86400

}  // namespace

Timestamp TimestampFromFields(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second) {
  int32_t n = 0;
  if (year >= 1900) {
    // Beyond 2099 the year offset would be folded back by the normalisation.
    n = year < 2100 ? DayNumberFromDate(year - 1900, month, day, false) : -1;
  } else if (year >= 0 && year < 100) {
    n = DayNumberFromDate(year, month, day, true);
  } else {
    n = -1;
  }
  Timestamp stamp;
  // An unusable date loses only its day; the time is still filled in.
  stamp.day_number = (n >= 0 && n <= kDayNumberMax) ? static_cast<uint16_t>(n) : 0;
  stamp.milliseconds = static_cast<uint32_t>(hour) * 3600000u +
                       static_cast<uint32_t>(minute) * 60000u +
                       static_cast<uint32_t>(second) * 1000u;
  return stamp;
}

uint32_t TimestampToSeconds(const Timestamp& stamp) {
  // Unsigned arithmetic wraps: day 1401 at midnight gives 0, and day 1400 gives 2^32 - 86400.
  return static_cast<uint32_t>(stamp.day_number) * 86400u + stamp.milliseconds / 1000u -
         kSecondsTo1904;
}

Timestamp SecondsToTimestamp(uint32_t seconds) {
  Timestamp stamp;
  // The largest count gives 49710 + 1401 = 51111, so the cast loses nothing.
  stamp.day_number = static_cast<uint16_t>(seconds / 86400u + 1401u);
  stamp.milliseconds = (seconds % 86400u) * 1000u;
  return stamp;
}

}  // namespace korva
