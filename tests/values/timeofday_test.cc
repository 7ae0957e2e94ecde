/*
 * Checks times of day held as milliseconds: parsing from text, formatting as six digits, and
 * reading the current time into g_calendar and an optional Timestamp. The two clock tests share
 * g_calendar and the platform's fixed time, so the first must take its fixed time back before the
 * other runs.
 */
#include "values/timeofday.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "values/state.h"
#include "values/status.h"

namespace korva {
namespace {

TEST(TimeOfDay, TimeText) {
  struct Case {
    const char* text;
    int32_t status;
    uint32_t milliseconds;
  };
  const int32_t refused = kValueRefused;
  // The separator need not be punctuation, but two of them must be equal, so 12:30.45 is refused.
  // For 1230 the value is 12 * 3600000 + 30 * 60000 = 45000000.
  const Case cases[] = {
      {"1230", 0, 45000000},      {"12:30", 0, 45000000},    {"12x30", 0, 45000000},
      {"123045", 0, 45045000},    {"12:30:45", 0, 45045000}, {"12.30.45", 0, 45045000},
      {"12a30a45", 0, 45045000},  {"000000", 0, 0},          {"235959", 0, 86399000},
      {"99:99:99", 0, 362439000},  // no range test
      {"1230x", refused, 0},      {"12:30.45", refused, 0},  {"12:3a:45", refused, 0},
      {"1234567", refused, 0},    {"123", refused, 0},       {"", refused, 0},
      {"-1:30", refused, 0},      {"12 30", 0, 45000000},    {"123456789", refused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects this start value, so a refusal that still writes to the output is noticed.
    uint32_t value = 0xDEADBEEF;
    const auto length = static_cast<int32_t>(std::string(c.text).size());
    EXPECT_EQ(TimeTextToMilliseconds(c.text, length, &value), c.status);
    EXPECT_EQ(value, c.status == 0 ? c.milliseconds : 0xDEADBEEF);
  }
}

TEST(TimeOfDay, Hhmmss) {
  struct Case {
    uint32_t milliseconds;
    const char* text;
  };
  // Hours do not wrap at 24: 90000000 is 25 hours. 362439000 is 100 hours, 40 minutes and 39
  // seconds, and the hours keep two digits.
  const Case cases[] = {
      {45045000, "123045"}, {0, "000000"},         {86399999, "235959"},
      {999, "000000"},      {362439000, "004039"},  // 100 hours and more: mod 100
      {90000000, "250000"},
  };
  for (const Case& c : cases) {
    char out[7] = "######";
    MillisecondsToHhmmss(c.milliseconds, out);
    EXPECT_STREQ(out, c.text) << c.milliseconds;
  }
}

TEST(TimeOfDay, CurrentDateTimeFillsTheCalendarFields) {
  OsLocalTime fixed{};
  fixed.year = 2026;
  fixed.month = 3;
  fixed.day = 14;
  fixed.weekday = 6;
  fixed.hour = 9;
  fixed.minute = 26;
  fixed.second = 53;
  fixed.millisecond = 589;
  OsSetFixedLocalTime(&fixed);
  Timestamp now{};
  CurrentDateTime(&now);
  // Cleared so that the hour of 9 expected below proves that the call with a null pointer fills
  // g_calendar too.
  g_calendar.hour = 0;
  CurrentDateTime(nullptr);  // the timestamp is optional
  OsSetFixedLocalTime(nullptr);

  EXPECT_EQ(g_calendar.year, 2026);
  EXPECT_EQ(g_calendar.month, 3);
  EXPECT_EQ(g_calendar.day_of_week, 6);
  EXPECT_EQ(g_calendar.day, 14);
  EXPECT_EQ(g_calendar.hour, 9);
  EXPECT_EQ(g_calendar.minute, 26);
  EXPECT_EQ(g_calendar.second, 53);
  EXPECT_EQ(g_calendar.milliseconds, 589);
  // In this sum 45231 is the number of 1 January 2024; two years, two months and 13 days are
  // added.
  EXPECT_EQ(now.day_number, 45231 + 366 + 365 + 31 + 28 + 13);     // 14 March 2026
  EXPECT_EQ(now.milliseconds, (9u * 3600 + 26 * 60 + 53) * 1000);  // whole seconds
}

TEST(TimeOfDay, CurrentDateTimeReadsTheClock) {
  Timestamp now{};
  CurrentDateTime(&now);
  // Rebuilt from the fields of the same reading, so a tick of the clock cannot make the two
  // differ.
  const Timestamp again =
      TimestampFromFields(g_calendar.year, g_calendar.month, g_calendar.day, g_calendar.hour,
                          g_calendar.minute, g_calendar.second);
  EXPECT_GE(g_calendar.year, 2024);
  EXPECT_EQ(now.day_number, again.day_number);
  EXPECT_EQ(now.milliseconds, again.milliseconds);
}

}  // namespace
}  // namespace korva
