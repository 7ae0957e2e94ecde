// Times of day, timestamps and the current local date and time.
//
// A time of day is an unsigned 32-bit count of milliseconds since midnight; in record fields
// 0xFFFFFFFF means "no time". Timestamps and their arithmetic are base/timestamp.h.
#pragma once

#include <cstdint>

#include "base/timestamp.h"

namespace korva {

constexpr uint32_t kNoTime = 0xFFFFFFFFu;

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

// The current local date and time: fills the process-wide calendar fields (g_calendar) from the
// local clock and, when out is not null, stores today's timestamp (TimestampFromFields, whole
// seconds) in *out.
void CurrentDateTime(Timestamp* out);

}  // namespace korva
