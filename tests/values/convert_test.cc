/*
 * Checks convertValue, which turns a typed, sized value into another type and size, by its result
 * and by the exact bytes it leaves. The Convert helper runs one conversion into a marked and
 * guarded buffer. A matrix first settles which pairs of type codes convert, refuse or do nothing;
 * tables of cases run by RunCases then fix the bytes for texts, numbers, dates, times and groups.
 * The last tests read random or consecutive values as text and back through ThroughText and expect
 * the same bytes. Multi-byte values are little-endian throughout.
 */
#include "values/convert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "values/status.h"

namespace korva {
namespace {

using Bytes = std::vector<uint8_t>;

// Fills a destination before a conversion, so that bytes left alone can be told from bytes written
// as zero or as a space.
constexpr uint8_t kUntouched = 0xA5;
// Bytes placed behind the destination to catch writes past its end.
constexpr size_t kGuard = 8;

Bytes B(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
// What a destination of `size` bytes looks like when nothing was written to it.
Bytes Untouched(int32_t size) {
  return Bytes(static_cast<size_t>(size), kUntouched);
}
// Low byte first: 45231 is 0xB0AF and gives AF B0.
Bytes Le16(uint16_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
Bytes Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Days since 1 March 1900, worked out with the standard library so that the expected values do not
// come from the code under test. 1 January 2024 gives 45231.
int32_t DayOf(int y, unsigned m, unsigned d) {
  namespace chr = std::chrono;
  return static_cast<int32_t>(
      (chr::sys_days{chr::year{y} / m / d} - chr::sys_days{chr::year{1900} / chr::March / 1})
          .count());
}

// Converts `src` into a destination of `dst_size` bytes that starts out as kUntouched bytes and
// is followed by guard bytes; checks that the guard stays and returns the destination.
Bytes Convert(Bytes src, uint16_t src_type, int32_t dst_size, uint16_t dst_type, int32_t* result) {
  Bytes dst(static_cast<size_t>(dst_size) + kGuard, kUntouched);
  // The descriptions carry the sizes without the guard, so the conversion is told just the
  // destination's own bytes.
  const DataPointer dps{src.data(), static_cast<int32_t>(src.size()), src_type, 0};
  const DataPointer dpd{dst.data(), dst_size, dst_type, 0};
  *result = convertValue(&dps, &dpd);
  // Starts at the first guard byte; a destination of size 0 consists of guard alone.
  for (size_t i = static_cast<size_t>(dst_size); i < dst.size(); ++i) {
    EXPECT_EQ(dst[i], kUntouched) << "written past the destination";
  }
  // Cuts the guard off, so callers compare just the destination.
  dst.resize(static_cast<size_t>(dst_size));
  return dst;
}

// ---- the matrix ------------------------------------------------------------------------------

// For each source code, a sample value and what each destination code 0 ... 12 gives:
// '.' nothing (result 0, nothing written), 'R' refused (nothing written), 'S' the source size,
// 'D' the destination size, 'T' the length of the sample's text, '2' and '4' those results.
struct MatrixRow {
  uint16_t code;
  Bytes sample;
  // Expected result where the outcome is 'T': -2 has 2 characters, 12:30:45 has 8.
  int32_t text_length;
  // One character per destination code, so the string must have 13 of them; the position is the
  // code.
  const char* outcomes;
};

// For text "311299" the row reads: into text the source size 6, into code 3 the destination size
// 10, into code 5 the result 2, into code 7 the result 4. Codes 1, 2, 4, 6, 10 and 12 give nothing
// in either direction.
TEST(ConvertValue, EveryPairOfCodes) {
  // Differs from the size of each sample, so outcomes 'S' and 'D' cannot be mistaken for one
  // another.
  constexpr int32_t kDstSize = 10;
  const MatrixRow rows[] = {
      {0, B("311299"), 6, "S..D.2.4SD.D."},
      {1, B("311299"), 0, "............."},
      {2, B("311299"), 0, "............."},
      {3, Le32(static_cast<uint32_t>(-2)), 2, "T..S.S.STS.S."},
      {4, Le32(7), 0, "............."},
      {5, Le16(45231), 8, "T..S.S.RRS.R."},
      {6, Le16(45231), 0, "............."},
      {7, Le32(45045000), 8, "T..S.R.SRS.R."},
      {8, B("ABC"), 3, "S..R.R.RSR.R."},
      {9, Le32(1234), 4, "T..S.S.SRS.R."},
      {10, Le32(7), 0, "............."},
      {11, {0x82, 0x39, 0x30}, 7, "T..S.R.RRR.S."},
      {12, Le32(7), 0, "............."},
  };
  // Bit 14 is not part of the code; codes beyond 12 convert nothing either way.
  for (const uint16_t extra : {uint16_t{0}, uint16_t{0x4000}}) {
    for (const MatrixRow& row : rows) {
      for (uint16_t dst_code = 0; dst_code <= 12; ++dst_code) {
        SCOPED_TRACE("source " + std::to_string(row.code) + " destination " +
                     std::to_string(dst_code) + " extra " + std::to_string(extra));
        int32_t result = 0;
        const Bytes dst =
            Convert(row.sample, row.code | extra, kDstSize, dst_code | extra, &result);
        const auto src_size = static_cast<int32_t>(row.sample.size());
        switch (row.outcomes[dst_code]) {
          case '.':
            EXPECT_EQ(result, 0);
            EXPECT_EQ(dst, Untouched(kDstSize));
            // Goes on to the next destination code and so skips the check after the switch, which
            // expects something to have been written.
            continue;
          case 'R':
            EXPECT_EQ(result, kValueRefused);
            EXPECT_EQ(dst, Untouched(kDstSize));
            continue;
          case 'S':
            EXPECT_EQ(result, src_size);
            break;
          case 'D':
            EXPECT_EQ(result, kDstSize);
            break;
          case 'T':
            EXPECT_EQ(result, row.text_length);
            break;
          case '2':
            EXPECT_EQ(result, 2);
            break;
          case '4':
            EXPECT_EQ(result, 4);
            break;
          default:
            FAIL() << "bad table";
        }
        // Reached for the converting outcomes: at least one byte must differ from the marker. The
        // exact bytes are left to the value tests below.
        EXPECT_NE(dst, Untouched(kDstSize));
      }
      for (const uint16_t other : {uint16_t{13}, uint16_t{0x3FFF}}) {
        // Starts at a value other than 0, so that the first 0 checked must come from the call.
        int32_t result = -7;
        EXPECT_EQ(Convert(row.sample, row.code | extra, kDstSize, other, &result),
                  Untouched(kDstSize));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Convert(row.sample, other, kDstSize, row.code | extra, &result),
                  Untouched(kDstSize));
        EXPECT_EQ(result, 0);
      }
    }
  }
}

// ---- values ----------------------------------------------------------------------------------

struct ValueCase {
  const char* what;
  uint16_t src_type;
  Bytes src;
  uint16_t dst_type;
  int32_t dst_size;
  // The return value, which is not cut to the field: 123456 into 3 characters writes "123" and
  // gives 6.
  int32_t result;
  // The whole destination, including padding, or the marker bytes where nothing may be written.
  Bytes dst;
};

// The trace names the failing row, since the checks are shared by all cases.
void RunCases(const std::vector<ValueCase>& cases) {
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t result = 0;
    const Bytes dst = Convert(c.src, c.src_type, c.dst_size, c.dst_type, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(dst, c.dst);
  }
}

constexpr uint16_t kText = kValueText;
constexpr uint16_t kInt = kValueInteger;
constexpr uint16_t kDate = kValueDate;
constexpr uint16_t kTime = kValueTime;
constexpr uint16_t kText8 = kValueRestrictedText;
constexpr uint16_t kInt9 = kValueRestrictedInteger;
constexpr uint16_t kDec = kValueDecimal;
const int32_t kRefused = kValueRefused;

// A character counts by its low four bits: 'x' is 0x78, so "4x" is 4 * 10 + 8 = 48, and a space
// inside counts as 0, so "1 2" is 102. In a decimal the first byte holds the sign in bit 7 and the
// number of places below it, and the magnitude follows: "-123,45" is 0x82, then 12345 = 0x3039 as
// 39 30. With a comma present the point just groups digits; alone, it marks the places. The result
// is the destination size.
TEST(ConvertValue, TextIntoNumbers) {
  RunCases({
      {"trimmed 42", kText, B("  42 "), kInt, 4, 4, {0x2A, 0, 0, 0}},
      {"-1 in two bytes", kText, B("-1"), kInt, 2, 2, {0xFF, 0xFF}},
      {"x counts as 8", kText, B("4x"), kInt, 4, 4, {48, 0, 0, 0}},
      {"wraps", kText, B("65536"), kInt9, 2, 2, {0, 0}},
      {"spaces inside count", kText, B("1 2"), kInt, 2, 2, {102, 0}},
      {"empty is zero", kText, B("   "), kInt, 3, 3, {0, 0, 0}},
      {"decimal 1.234,56", kText, B("1.234,56"), kDec, 5, 5, {0x02, 0x40, 0xE2, 0x01, 0x00}},
      {"decimal 3,5", kText, B("3,5"), kDec, 3, 3, {0x01, 0x23, 0x00}},
      {"decimal trimmed", kText, B(" -123,45  "), kDec, 3, 3, {0x82, 0x39, 0x30}},
      {"decimal with a point", kText, B("0.5"), kDec, 2, 2, {0x01, 0x05}},
  });
}

// The two-digit years 00 to 31 fall in 2000 to 2031 and 32 to 99 in 1932 to 1999, while four-digit
// years are taken as written. A refused text must leave the field as it was.
TEST(ConvertValue, TextIntoDates) {
  const auto day = [](int y, unsigned m, unsigned d) {
    return Le16(static_cast<uint16_t>(DayOf(y, m, d)));
  };
  // The result is 2, the size of a day number, whatever the field's size. 45231 is 0xB0AF with its
  // top bit set, so a 4-byte field is filled up with FF, and a 1-byte field keeps just AF.
  RunCases({
      {"31/12/99", kText, B("31/12/99"), kDate, 2, 2, day(1999, 12, 31)},
      {"311299", kText, B("311299"), kDate, 2, 2, day(1999, 12, 31)},
      {"01-01-05", kText, B("01-01-05"), kDate, 2, 2, day(2005, 1, 1)},
      {"01/01/2005", kText, B("01/01/2005"), kDate, 2, 2, day(2005, 1, 1)},
      {"01-01-2005", kText, B("01-01-2005"), kDate, 2, 2, day(2005, 1, 1)},
      {"01012005", kText, B("01012005"), kDate, 2, 2, day(2005, 1, 1)},
      {"trimmed", kText, B("  010124 "), kDate, 2, 2, Le16(45231)},
      {"four-digit 1905 as written", kText, B("01/01/1905"), kDate, 2, 2, day(1905, 1, 1)},
      {"two-digit 31 in the window", kText, B("01/01/31"), kDate, 2, 2, day(2031, 1, 1)},
      {"two-digit 32 outside it", kText, B("01/01/32"), kDate, 2, 2, day(1932, 1, 1)},
      // Positions 3 and 6 hold '1' and '0': read as ddmmyyyy with '/' as digit 15, that is day
      // 25, month 25 of 2005: 105 * 1461 / 4 + (153 * 25 - 457) / 5 + 24.
      {"1/1/2005", kText, B("1/1/2005"), kDate, 2, 2, Le16(38351 + 673 + 24)},
      {"00/00/00 is no date", kText, B("00/00/00"), kDate, 2, 2, {0, 0}},
      {"sign-extended into 4 bytes", kText, B("010124"), kDate, 4, 2, {0xAF, 0xB0, 0xFF, 0xFF}},
      {"cut into 1 byte", kText, B("010124"), kDate, 1, 2, {0xAF}},
      {"empty", kText, B(""), kDate, 2, kRefused, Untouched(2)},
      {"only spaces", kText, B("    "), kDate, 2, kRefused, Untouched(2)},
      {"mixed separators", kText, B("31-12/99"), kDate, 2, kRefused, Untouched(2)},
      {"10 without separators", kText, B("3112199900"), kDate, 2, kRefused, Untouched(2)},
      {"'.' is no date separator", kText, B("31.12.99"), kDate, 2, kRefused, Untouched(2)},
      {"seven characters", kText, B("3112 99"), kDate, 2, kRefused, Untouched(2)},
      {"year before 1900", kText, B("01/01/1899"), kDate, 2, kRefused, Untouched(2)},
      {"after the last day", kText, B("05/08/2079"), kDate, 2, kRefused, Untouched(2)},
      {"nine characters", kText, B("1/01/2005"), kDate, 2, kRefused, Untouched(2)},
  });
}

// Times are milliseconds since midnight: 12:30:45 is (12 * 3600 + 30 * 60 + 45) * 1000 = 45045000,
// or 0x02AF5508, of which a 2-byte field keeps 08 55. The result stays 4 in both cut and widened
// fields. Two separators must be equal, and a text may not have just one of them when it carries
// seconds.
TEST(ConvertValue, TextIntoTimes) {
  RunCases({
      {"12:30", kText, B("12:30"), kTime, 4, 4, Le32(45000000)},
      {"1230", kText, B("1230"), kTime, 4, 4, Le32(45000000)},
      {"123045", kText, B("123045"), kTime, 4, 4, Le32(45045000)},
      {"12.30.45", kText, B("12.30.45"), kTime, 4, 4, Le32(45045000)},
      {"trimmed", kText, B(" 12:30:45 "), kTime, 4, 4, Le32(45045000)},
      {"sign-extended into 6 bytes", kText, B("0000"), kTime, 6, 4, {0, 0, 0, 0, 0, 0}},
      {"cut into 2 bytes", kText, B("123045"), kTime, 2, 4, {0x08, 0x55}},
      {"1230x", kText, B("1230x"), kTime, 4, kRefused, Untouched(4)},
      {"unequal separators", kText, B("12:30.45"), kTime, 4, kRefused, Untouched(4)},
      {"seven characters", kText, B("12:3045"), kTime, 4, kRefused, Untouched(4)},
      {"empty", kText, B(""), kTime, 4, kRefused, Untouched(4)},
  });
}

// The result is the length of the text before it is padded with spaces or cut to the field. The
// field's width picks the form of dates and times: from 8 characters on they have separators,
// while narrower fields get the bare digits, so 31 December 1999 in 4 characters is "3112". Day 0
// and a time with all bits set give an empty text, whereas time 0 is midnight.
TEST(ConvertValue, ValuesIntoText) {
  // The text must not be longer than `size`, or the subtraction wraps round.
  const auto padded = [](const std::string& text, size_t size) {
    return B(text + std::string(size - text.size(), ' '));
  };
  RunCases({
      {"integer -2", kInt, {0xFE, 0xFF}, kText, 10, 2, padded("-2", 10)},
      {"integer 0", kInt, {0, 0, 0, 0}, kText, 10, 1, padded("0", 10)},
      {"6-byte integer", kInt, {0, 0, 0, 0, 1, 0}, kText8, 12, 10, padded("4294967296", 12)},
      {"integer cut", kInt, Le32(123456), kText, 3, 6, B("123")},
      {"code 9", kInt9, {0x00, 0x80}, kText, 8, 6, padded("-32768", 8)},
      {"date", kDate, Le16(45231), kText, 10, 8, padded("01/01/24", 10)},
      {"date in 8", kDate, Le16(65535), kText, 8, 8, B("04/08/79")},
      {"date in 6", kDate, Le16(36464), kText, 6, 6, B("311299")},
      {"date in 4", kDate, Le16(36464), kText, 4, 6, B("3112")},
      {"day 0", kDate, Le16(0), kText, 10, 0, padded("", 10)},
      {"date from a wider field", kDate, {0xAF, 0xB0, 0xFF, 0xFF}, kText, 8, 8, B("01/01/24")},
      {"time", kTime, Le32(45045000), kText, 10, 8, padded("12:30:45", 10)},
      {"time in 7", kTime, Le32(45045000), kText, 7, 6, padded("123045", 7)},
      {"no time", kTime, Le32(0xFFFFFFFF), kText, 9, 0, padded("", 9)},
      {"midnight", kTime, Le32(0), kText, 8, 8, B("00:00:00")},
      {"decimal -123,45", kDec, {0x82, 0x39, 0x30}, kText, 10, 7, padded("-123,45", 10)},
      {"decimal 0,05", kDec, {0x02, 0x05, 0x00}, kText, 10, 4, padded("0,05", 10)},
      {"decimal 0", kDec, {0x00, 0x00}, kText, 10, 1, padded("0", 10)},
      {"text padded", kText, B("AB"), kText, 10, 2, padded("AB", 10)},
      {"text cut", kText, B("ABCDEFGHIJKL"), kText, 10, 12, B("ABCDEFGHIJ")},
      {"code 8 copied", kText8, B("ABC"), kText, 5, 3, padded("ABC", 5)},
  });
}

// The result here is the source size. Whether a wider field is filled with zeros or with the sign
// depends on the pair: FE FF from an integer into a date is followed by 00, from code 9 into a
// date by FF. Integers become decimals without places, -1 being sign byte 0x80 and magnitude 1.
// Decimals lose their places towards zero, so -123,45 becomes -123 (0x85, then FF) and 0,99
// becomes 0.
TEST(ConvertValue, NumbersBetweenFields) {
  RunCases({
      {"integer widened", kInt, {0xFE, 0xFF}, kInt9, 4, 2, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"integer cut", kInt, {0x01, 0x02, 0x03, 0x04}, kInt, 2, 4, {0x01, 0x02}},
      {"integer into date: zero-extended", kInt, {0xFE, 0xFF}, kDate, 4, 2, {0xFE, 0xFF, 0, 0}},
      {"integer into time: zero-extended", kInt, {0x80}, kTime, 4, 1, {0x80, 0, 0, 0}},
      {"code 9 into date: sign-extended",
       kInt9,
       {0xFE, 0xFF},
       kDate,
       4,
       2,
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"code 9 into time: sign-extended", kInt9, {0x80}, kTime, 2, 1, {0x80, 0xFF}},
      {"integer into decimal", kInt, Le32(0xFFFFFFFF), kDec, 3, 4, {0x80, 0x01, 0x00}},
      {"integer 1234 into decimal", kInt, {0xD2, 0x04}, kDec, 4, 2, {0x00, 0xD2, 0x04, 0x00}},
      {"date into integer", kDate, Le16(45231), kInt, 4, 2, {0xAF, 0xB0, 0, 0}},
      {"date into date", kDate, Le16(45231), kDate, 2, 2, Le16(45231)},
      {"time into integer", kTime, Le32(45045000), kInt9, 6, 4, {0x08, 0x55, 0xAF, 0x02, 0, 0}},
      {"decimal -123,45 into integer",
       kDec,
       {0x82, 0x39, 0x30},
       kInt,
       4,
       3,
       {0x85, 0xFF, 0xFF, 0xFF}},
      {"decimal 0,99 into integer", kDec, {0x02, 0x63, 0x00}, kInt, 2, 3, {0, 0}},
      {"decimal widened", kDec, {0x82, 0x39, 0x30}, kDec, 5, 3, {0x82, 0x39, 0x30, 0, 0}},
      {"decimal cut", kDec, {0x82, 0x39, 0x30}, kDec, 2, 3, {0x82, 0x39}},
  });
}

// What has to match is the size, not the number of members: a group of three goes into a group of
// five when both have 6 bytes. Code 1, which gives result 0 for plain values in the matrix, is
// refused when the source is a group.
TEST(ConvertValue, GroupsCopyOnlyIntoEqualGroups) {
  const uint16_t group = kTypeGroupBit | 3;  // a group of three members
  const Bytes image = {1, 2, 3, 4, 5, 6};
  RunCases({
      {"equal groups", group, image, kTypeGroupBit | 5, 6, 6, image},
      {"unequal sizes", group, image, group, 4, kRefused, Untouched(4)},
      {"group into text", group, image, kText, 6, kRefused, Untouched(6)},
      {"text into group", kText, B("ABCDEF"), group, 6, kRefused, Untouched(6)},
      {"group into an unconverted code", group, image, 1, 6, kRefused, Untouched(6)},
  });
}

// Each call pairs one bad description with a good one, so a refusal can be put down to that one: a
// negative size, null data with a size above 0, or a null description.
TEST(ConvertValue, BadDescriptionsAreRefused) {
  uint8_t dst[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  char text[] = "42";
  const DataPointer ok_src{text, 2, kText, 0};
  const DataPointer ok_dst{dst, 4, kInt, 0};
  const DataPointer negative_src{text, -1, kText, 0};
  const DataPointer negative_dst{dst, -4, kInt, 0};
  const DataPointer null_src{nullptr, 2, kText, 0};
  const DataPointer null_dst{nullptr, 4, kInt, 0};
  EXPECT_EQ(convertValue(&negative_src, &ok_dst), kValueRefused);
  EXPECT_EQ(convertValue(&ok_src, &negative_dst), kValueRefused);
  EXPECT_EQ(convertValue(&null_src, &ok_dst), kValueRefused);
  EXPECT_EQ(convertValue(&ok_src, &null_dst), kValueRefused);
  EXPECT_EQ(convertValue(nullptr, &ok_dst), kValueRefused);
  EXPECT_EQ(convertValue(&ok_src, nullptr), kValueRefused);
  // One check after all six calls is enough, because a write by any of them would show here.
  EXPECT_EQ(Bytes(dst, dst + 4), Untouched(4));
  // Empty values are fine: an empty text gives integer 0, and nothing fits in an empty field.
  const DataPointer empty_src{nullptr, 0, kText, 0};
  // Null data is accepted when the size is 0. The result is the destination size, and the field is
  // filled with zeros.
  EXPECT_EQ(convertValue(&empty_src, &ok_dst), 4);
  EXPECT_EQ(Bytes(dst, dst + 4), Bytes(4, 0));
  const DataPointer empty_dst{nullptr, 0, kText, 0};
  // The destination of the previous call now serves as the source: its integer 0 reads as "0", so
  // the result is 1 although no character fits.
  EXPECT_EQ(convertValue(&ok_dst, &empty_dst), 1);
}

// The size of an integer field alone is no limit; what counts is how many of its bytes are
// significant. 300 bytes holding 5 convert like a small integer.
TEST(ConvertValue, IntegerFieldsWiderThanTheirText) {
  Bytes wide(300, 0);
  wide[0] = 5;
  int32_t result = 0;
  EXPECT_EQ(Convert(wide, kInt, 4, kText, &result), B("5   "));
  EXPECT_EQ(result, 1);
  // A value of 257 significant bytes has no text: refused, nothing written.
  wide[256] = 1;
  // The byte at index 256 is the 257th, counting from the low end.
  EXPECT_EQ(Convert(wide, kInt, 4, kText, &result), Untouched(4));
  EXPECT_EQ(result, kValueRefused);
  // 2^2032 has 612 digits: more than the scratch text holds; the field gets the '*'-filled
  // text the scratch holds, and the result is its length.
  wide.assign(255, 0);
  // The byte at index 254 has the weight 256^254 = 2^2032.
  wide[254] = 1;
  const Bytes text = Convert(wide, kInt, 600, kText, &result);
  EXPECT_EQ(result, 495);
  EXPECT_EQ(Bytes(text.begin(), text.begin() + 495), Bytes(495, '*'));
  // Beyond the 495 characters the 600-byte field is padded as usual, which leaves 105 spaces.
  EXPECT_EQ(Bytes(text.begin() + 495, text.end()), Bytes(105, ' '));
}

// ---- round trips through text, as field access reads and writes -------------------------------

// A field's value read as text (into the 2000-byte text area) and written back from that text.
Bytes ThroughText(const Bytes& field, uint16_t type) {
  // The value's text must fit in this area, because the length returned is used below as the size
  // of the source.
  char area[2000];
  const DataPointer dps{const_cast<uint8_t*>(field.data()), static_cast<int32_t>(field.size()),
                        type, 0};
  const DataPointer text_out{area, sizeof area, kText, 0};
  const int32_t length = convertValue(&dps, &text_out);
  EXPECT_GE(length, 0);
  // Starts out marked, so a byte that the way back fails to write shows up in the caller's
  // comparison.
  Bytes back(field.size(), kUntouched);
  // Takes the returned length, not the size of the area, so the padding behind the text is not
  // read back.
  const DataPointer text_in{area, length, kText, 0};
  const DataPointer dpd{back.data(), static_cast<int32_t>(back.size()), type, 0};
  EXPECT_GE(convertValue(&text_in, &dpd), 0);
  return back;
}

TEST(ConvertValue, IntegersAndDecimalsRoundTripThroughText) {
  // A fixed seed gives the same values on every run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  for (int round = 0; round < 2000; ++round) {
    // Widths from 1 to 16 bytes.
    const size_t w = 1 + rng() % 16;
    Bytes integer(w);
    for (uint8_t& byte : integer) byte = static_cast<uint8_t>(rng());
    EXPECT_EQ(ThroughText(integer, kInt), integer);
    // One byte for sign and places, then w bytes of magnitude.
    Bytes decimal(w + 1);
    for (uint8_t& byte : decimal) byte = static_cast<uint8_t>(rng());
    // Gives 0 to 15 places and sets the sign bit about half the time; the other bits of this byte
    // stay clear.
    decimal[0] = static_cast<uint8_t>(rng() % 16) | (rng() % 2 == 0 ? 0x80 : 0);
    bool zero = true;
    for (size_t i = 1; i < decimal.size(); ++i) zero = zero && decimal[i] == 0;
    if (zero) decimal[0] &= 0x7F;  // a negative zero reads as "0"
    EXPECT_EQ(ThroughText(decimal, kDec), decimal);
  }
}

// Covers the 36525 days on which a two-digit year is unambiguous, then random times of day.
TEST(ConvertValue, DatesOfTheWindowAndTimesRoundTripThroughText) {
  // dd/mm/yy carries a two-digit year: the days of 1932 ... 2031 come back unchanged.
  for (int32_t n = DayOf(1932, 1, 1); n <= DayOf(2031, 12, 31); ++n) {
    const Bytes date = Le16(static_cast<uint16_t>(n));
    // Stops at the first day that differs, instead of reporting thousands of them.
    ASSERT_EQ(ThroughText(date, kDate), date) << n;
  }
  std::mt19937_64 rng(11);
  for (int round = 0; round < 2000; ++round) {
    // Whole seconds from 0 to 86399, in milliseconds: the text hh:mm:ss has no room for a
    // fraction, which would be lost on the way back.
    const Bytes time = Le32(static_cast<uint32_t>(rng() % 86400) * 1000);
    EXPECT_EQ(ThroughText(time, kTime), time);
  }
}

}  // namespace
}  // namespace korva
