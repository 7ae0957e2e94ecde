// Times of day, timestamps and the current local date and time.
//
// A time of day is an unsigned 32-bit count of milliseconds since midnight; in record fields
// 0xFFFFFFFF means "no time". A timestamp is a day number (calendar.h) and a time of day; its
// 6-byte image is the day number (u16) followed by the time (u32).
#pragma once

#include <cstdint>

namespace korva {

constexpr uint32_t kNoTime = 0xFFFFFFFFu;

struct Timestamp {
  uint16_t day_number;
  uint32_t milliseconds;
};

// Time text -> milliseconds. The form goes by the length of the text:
//  - 4: hhmm; 6: hhmmss;
//  - 5: hh?mm, the third character skipped whatever it is ("12:30", "12.30");
//  - 8: hh?mm?ss, the third and sixth characters equal (any character) ("12:30:45").
// Every other character must be a digit '0'..'9'. Hours, minutes and seconds have no range test:
// milliseconds = (hh * 3600 + mm * 60 + ss) * 1000, ss = 0 for the 4- and 5-character forms.
// On success returns 0 and stores the value in *out (when out is not null); otherwise (another
// length, a non-digit, unequal separators) returns kValueRefused and leaves *out untouched.
// REQUIRES: text valid for length bytes.
int32_t TimeTextToMilliseconds(const char* text, int32_t length, uint32_t* out);

// Milliseconds -> hhmmss: writes six characters (no terminator), the hours (ms / 3600000), the
// minutes (ms / 60000 mod 60) and the seconds (ms / 1000 mod 60), two digits each of (value mod
// 100).
void MillisecondsToHhmmss(uint32_t milliseconds, char out[6]);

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

// The current local date and time: fills the process-wide calendar fields (g_calendar) from the
// local clock and, when out is not null, stores today's timestamp (TimestampFromFields, whole
// seconds) in *out.
void CurrentDateTime(Timestamp* out);

}  // namespace korva
