/*
 * Checks writing a date as the six digits ddmmyy and reading a digit text into a 16-bit day
 * number. The reading cases form a table of text, two-digit-year window flag, expected status and
 * expected day number. Day 0 is 1 March 1900, and the last number, 65535, is 4 August 2079.
 */
#include "values/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "base/civil.h"
#include "values/status.h"

namespace korva {
namespace {

using testing::DayOf;

// Day and month are padded to two digits and the year keeps its last two: 9 February 2024 gives
// 090224.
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
  // With the window, year 24 means 2024 and year 32 means 1932; without it, 24 means 1924.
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
    // A marker rather than 0, because 0 is itself a valid result; a refused text must leave it in
    // place.
    uint16_t day_number = 0xABCD;
    const auto length = static_cast<int32_t>(std::string(c.text).size());
    EXPECT_EQ(DateTextToDayNumber(c.text, length, c.window, &day_number), c.status);
    EXPECT_EQ(day_number, c.status == 0 ? c.day_number : 0xABCD);
    // A null output gives the same status, so a text can be checked without storing its day.
    EXPECT_EQ(DateTextToDayNumber(c.text, length, c.window, nullptr), c.status);
  }
}

}  // namespace
}  // namespace korva
