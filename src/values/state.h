// The process-wide state of the value conversion layer, all in one place. None of it is guarded:
// every conversion runs on the host's calling thread, one at a time.
//
//  - g_number_text: the scratch text in which the converter builds the texts of integers,
//    decimals, dates and times before copying them into a destination.
//  - g_calendar: the calendar fields; filled from the local clock by CurrentDateTime, and used by
//    the converter as the working date of a day number it writes as text.
//  - kSettings: the settings table of separators. It is fixed: nothing changes it at run time.
#pragma once

#include <cstdint>

#include "values/calendar.h"

namespace korva {

constexpr int32_t kNumberTextSize = 496;
extern char g_number_text[kNumberTextSize];

extern CalendarFields g_calendar;

// The settings table: twelve 16-bit characters.
//
// ENTRY  VALUE  USE
// 0      'd'    version mark
// 1      ','    decimal separator: written by decimal -> text, accepted (besides '.') by
//               text -> decimal
// 2      '.'    thousands separator (not used by the conversions)
// 3..8   0      not used
// 9      '/'    date separator written by date -> text
// 10     ':'    time separator written by time -> text
// 11     '*'    not used by the conversions
constexpr int32_t kSettingsCount = 12;
constexpr int32_t kSettingVersion = 0;
constexpr int32_t kSettingDecimalSeparator = 1;
constexpr int32_t kSettingThousandsSeparator = 2;
constexpr int32_t kSettingDateSeparator = 9;
constexpr int32_t kSettingTimeSeparator = 10;
extern const uint16_t kSettings[kSettingsCount];

// A separator of the settings table as the 8-bit character the texts carry.
inline char SettingChar(int32_t entry) {
  return static_cast<char>(kSettings[entry] & 0xFF);
}

}  // namespace korva
