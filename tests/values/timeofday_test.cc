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

TEST(TimeOfDay, TimestampFromFields) {
  struct Case {
    int32_t year, month, day, hour, minute, second;
    uint16_t day_number;
    uint32_t milliseconds;
  };
  const Case cases[] = {
      {2024, 1, 1, 12, 30, 45, 45231, 45045000},
      {24, 1, 1, 0, 0, 0, 45231, 0},  // a two-digit year through the window
      {1999, 12, 31, 23, 59, 59, 36464, 86399000},
      {99, 12, 31, 0, 0, 0, 36464, 0},
      {1925, 1, 1, 0, 0, 0, 9072, 0},   // a full year is not moved by the window
      {2040, 3, 1, 0, 0, 0, 51135, 0},  // nor after 2031
      {2079, 8, 4, 0, 0, 1, 65535, 1000},
      {2079, 8, 5, 0, 0, 0, 0, 0},  // no day number: 0
      {1900, 2, 28, 0, 0, 0, 0, 0},
      {1500, 6, 1, 0, 0, 0, 0, 0},
      {2150, 6, 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    const Timestamp t = TimestampFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
    EXPECT_EQ(t.day_number, c.day_number);
    EXPECT_EQ(t.milliseconds, c.milliseconds);
  }
}

TEST(TimeOfDay, Seconds) {
  struct Case {
    Timestamp stamp;
    uint32_t seconds;
  };
  const Case cases[] = {
      {{1401, 0}, 0},  // 1 January 1904, midnight
      {{1401, 1000}, 1},
      {{1402, 0}, 86400},
      {{45231, 45045000}, 3786957045u},  // 1 January 2024, 12:30:45
      {{51111, 23295000}, 4294967295u},  // 6 February 2040, 06:28:15: the last second
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimestampToSeconds(c.stamp), c.seconds);
    const Timestamp back = SecondsToTimestamp(c.seconds);
    EXPECT_EQ(back.day_number, c.stamp.day_number);
    EXPECT_EQ(back.milliseconds, c.stamp.milliseconds);
  }
  // Milliseconds below a second are dropped on the way.
  EXPECT_EQ(TimestampToSeconds({1401, 1999}), 1u);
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
  EXPECT_EQ(now.day_number, 45231 + 366 + 365 + 31 + 28 + 13);     // 14 March 2026
  EXPECT_EQ(now.milliseconds, (9u * 3600 + 26 * 60 + 53) * 1000);  // whole seconds
}

TEST(TimeOfDay, CurrentDateTimeReadsTheClock) {
  Timestamp now{};
  CurrentDateTime(&now);
  const Timestamp again =
      TimestampFromFields(g_calendar.year, g_calendar.month, g_calendar.day, g_calendar.hour,
                          g_calendar.minute, g_calendar.second);
  EXPECT_GE(g_calendar.year, 2024);
  EXPECT_EQ(now.day_number, again.day_number);
  EXPECT_EQ(now.milliseconds, again.milliseconds);
}

}  // namespace
}  // namespace korva
