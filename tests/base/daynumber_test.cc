// The day-number calendar, against the standard library's civil calendar.
#include "base/daynumber.h"

#include <gtest/gtest.h>

#include "base/civil.h"

namespace korva {
namespace {

namespace chr = std::chrono;
using testing::Civil;
using testing::DayOf;

TEST(DayNumber, EveryOneAgreesWithTheCivilCalendar) {
  for (int32_t n = 0; n <= kDayNumberMax; ++n) {
    const chr::year_month_day ymd = Civil(n);
    CalendarFields fields{};
    fields.hour = 7;  // fields other than the date stay
    DayNumberToDate(static_cast<uint16_t>(n), &fields);
    ASSERT_EQ(fields.year, static_cast<int>(ymd.year())) << n;
    ASSERT_EQ(fields.month, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(fields.day, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(fields.hour, 7);
    ASSERT_EQ(DayNumberFromDate(fields.year - 1900, fields.month, fields.day, false), n) << n;
    // Through the two-digit year: the window gives the same day for 1932 ... 2031.
    if (fields.year >= 1932 && fields.year <= 2031) {
      ASSERT_EQ(DayNumberFromDate(fields.year % 100, fields.month, fields.day, true), n) << n;
    }
  }
}

TEST(DayNumber, NamedDays) {
  struct Case {
    int32_t day_number;
    int year;
    unsigned month;
    unsigned day;
  };
  const Case cases[] = {
      {0, 1900, 3, 1}, {45231, 2024, 1, 1}, {65535, 2079, 8, 4}, {1401, 1904, 1, 1}};
  for (const Case& c : cases) {
    CalendarFields fields{};
    DayNumberToDate(static_cast<uint16_t>(c.day_number), &fields);
    EXPECT_EQ(fields.year, c.year);
    EXPECT_EQ(fields.month, c.month);
    EXPECT_EQ(fields.day, c.day);
  }
}

TEST(DayNumber, FromDateNormalisesTheYear) {
  struct Case {
    int32_t year_offset;
    int32_t month;
    int32_t day;
    bool window;
    int32_t day_number;
  };
  const Case cases[] = {
      {0, 0, 0, true, 0},                   // all zero is day 0, window or not
      {24, 1, 1, true, DayOf(2024, 1, 1)},  // two-digit 24 in the window
      {24, 1, 1, false, DayOf(1924, 1, 1)},
      {31, 12, 31, true, DayOf(2031, 12, 31)},  // the window's last year
      {32, 1, 1, true, DayOf(1932, 1, 1)},
      {124, 1, 1, false, DayOf(2024, 1, 1)},  // 100 ... 199 used unchanged
      {124, 1, 1, true, DayOf(2024, 1, 1)},
      {224, 1, 1, true, DayOf(2024, 1, 1)},   // from 200 on: mod 100, then the window
      {99, 13, 1, false, DayOf(2000, 1, 1)},  // month 13: January of the next year
      {0, 1, 1, false, DayOf(1900, 1, 1)},    // before day 0: negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year_offset);
    EXPECT_EQ(DayNumberFromDate(c.year_offset, c.month, c.day, c.window), c.day_number);
  }
  EXPECT_LT(DayOf(1900, 1, 1), 0);
}

}  // namespace
}  // namespace korva
