// Timestamps: from date and time fields, and to and from seconds since 1 January 1904.
#include "base/timestamp.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

TEST(Timestamp, FromFields) {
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

TEST(Timestamp, Seconds) {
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

}  // namespace
}  // namespace korva
