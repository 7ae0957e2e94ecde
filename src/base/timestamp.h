// Timestamps: a day number (base/daynumber.h) and a time of day, an unsigned 32-bit count of
// milliseconds since midnight. A timestamp's 6-byte image is the day number (u16) followed by the
// time (u32). Pure arithmetic, below the storage engine (which dates its stored files by it) and
// the value conversion.
#pragma once

#include <cstdint>

namespace korva {

struct Timestamp {
  uint16_t day_number;
  uint32_t milliseconds;
};

// Date and time fields -> timestamp, in whole seconds. A full year from 1900 on is taken as
// written; a year below 100 is a two-digit year read with the window (00-31 are 2000-2031). A
// date without a day number (before 1 March 1900, after 4 August 2079, or a year 100 ... 1899)
// gives day number 0. milliseconds = hour * 3600000 + minute * 60000 + second * 1000.
Timestamp TimestampFromFields(int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute, int32_t second);

// Timestamp -> seconds since 1 January 1904 (an unsigned 32-bit count):
// day number * 86400 + milliseconds / 1000 - 121046400, modulo 2^32. It is exact from 1 January
// 1904 to 6 February 2040 06:28:15.
uint32_t TimestampToSeconds(const Timestamp& stamp);
// Seconds since 1 January 1904 -> timestamp: day number = seconds / 86400 + 1401, milliseconds =
// (seconds mod 86400) * 1000.
Timestamp SecondsToTimestamp(uint32_t seconds);

}  // namespace korva
