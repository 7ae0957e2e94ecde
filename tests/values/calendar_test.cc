#include "values/calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "values/status.h"

namespace korva {
namespace {

namespace chr = std::chrono;

// The civil date of a day number, by the standard library's calendar.
chr::year_month_day Civil(int32_t day_number) {
  return chr::year_month_day{chr::sys_days{chr::year{1900} / chr::March / 1} +
                             chr::days{day_number}};
}

int32_t DayOf(int y, unsigned m, unsigned d) {
  return static_cast<int32_t>(
      (chr::sys_days{chr::year{y} / m / d} - chr::sys_days{chr::year{1900} / chr::March / 1})
          .count());
}

TEST(Calendar, EveryDayNumberAgreesWithTheCivilCalendar) {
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

TEST(Calendar, NamedDays) {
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

TEST(Calendar, DayNumberFromDateNormalisesTheYear) {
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

TEST(Calendar, Ddmmyy) {
  CalendarFields fields{};
  fields.year = 2024;
  fields.month = 2;
  fields.day = 9;
  char out[7] = "######";
  DateToDdmmyy(&fields, out);
  EXPECT_STREQ(out, "090224");
  fields.year = 1999;
  fields.month = 12;
  fields.day = 31;
  DateToDdmmyy(&fields, out);
  EXPECT_STREQ(out, "311299");
}

TEST(Calendar, DateText) {
  struct Case {
    const char* text;
    bool window;
    int32_t status;
    int32_t day_number;
  };
  const int32_t refused = kValueRefused;
  const Case cases[] = {
      {"290224", true, 0, DayOf(2024, 2, 29)},
      {"290224", false, 0, DayOf(1924, 2, 29)},
      {"311299", true, 0, DayOf(1999, 12, 31)},
      {"010124", true, 0, 45231},
      {"010132", true, 0, DayOf(1932, 1, 1)},
      {"000000", true, 0, 0},                   // no date
      {"0101999", true, 0, DayOf(1999, 1, 1)},  // three-digit year 999
      {"0101924", true, 0, DayOf(1924, 1, 1)},  // written with the century: no window
      {"0101899", true, refused, 0},
      {"01011899", true, refused, 0},
      {"01012005", true, 0, DayOf(2005, 1, 1)},
      {"01011905", true, 0, DayOf(1905, 1, 1)},  // four-digit years are taken as written
      {"01011931", true, 0, DayOf(1931, 1, 1)},
      {"04082079", true, 0, 65535},    // the last day number
      {"05082079", true, refused, 0},  // beyond it
      {"01012100", true, refused, 0},
      {"01031900", true, 0, 0},
      {"28021900", true, refused, 0},  // before day 0
      {"12345", true, refused, 0},
      {"0101", true, refused, 0},
      {"", true, refused, 0},
      {"-10124", true, refused, 0},
      {"310224", true, 0, DayOf(2024, 3, 2)},  // no range test: 31 February is 2 March
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t day_number = 0xABCD;
    const auto length = static_cast<int32_t>(std::string(c.text).size());
    EXPECT_EQ(DateTextToDayNumber(c.text, length, c.window, &day_number), c.status);
    EXPECT_EQ(day_number, c.status == 0 ? c.day_number : 0xABCD);
    EXPECT_EQ(DateTextToDayNumber(c.text, length, c.window, nullptr), c.status);
  }
}

}  // namespace
}  // namespace korva
