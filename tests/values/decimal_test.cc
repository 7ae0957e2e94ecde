/*
 * Checks decimals stored as a head byte, with the sign in bit 7 and the scale in the low four
 * bits, followed by a little-endian magnitude. Fixed tables pin the edges of the conversions to
 * and from text and signed integers, and of the copy; their outputs carry a guard past the end to
 * catch an overrun. Where the compiler has a 128-bit integer, random values from fixed seeds are
 * then compared with a model built on it.
 */
#include "values/decimal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "values/int128.h"

namespace korva {
namespace {

using Bytes = std::vector<uint8_t>;

// The size includes the head, so size 3 leaves two bytes for the magnitude and size 1 leaves none.
Bytes Decimal(int32_t size, const std::string& text) {
  Bytes out(static_cast<size_t>(size) + 2, 0xA5);
  TextToDecimal(size, text.data(), static_cast<int32_t>(text.size()), out.data());
  EXPECT_EQ(out[static_cast<size_t>(size)], 0xA5);
  out.resize(static_cast<size_t>(size));
  return out;
}

std::string Text(const Bytes& decimal, int32_t capacity, int32_t* result) {
  std::vector<char> out(static_cast<size_t>(capacity) + 2, '#');
  *result =
      DecimalToText(static_cast<int32_t>(decimal.size()), decimal.data(), out.data(), capacity);
  EXPECT_EQ(out[static_cast<size_t>(capacity)], '#');
  // The scan is bounded by the capacity because a buffer of one character can come back as '*'
  // without a terminator.
  return std::string(out.data(), strnlen(out.data(), static_cast<size_t>(capacity)));
}

TEST(Decimal, FromText) {
  struct Case {
    const char* text;
    int32_t size;
    Bytes decimal;
  };
  // The digits after the last separator give the scale, and all digits together give the
  // magnitude: 3,5 becomes scale 1 and 35 (0x23). A separator at the very end gives scale 0.
  const Case cases[] = {
      {"0,5", 4, {0x01, 0x05, 0x00, 0x00}},
      {"1.234,56", 5, {0x02, 0x40, 0xE2, 0x01, 0x00}},  // the last point counts
      {"3,5", 3, {0x01, 0x23, 0x00}},
      {"-123,45", 3, {0x82, 0x39, 0x30}},
      {"12", 3, {0x00, 0x0C, 0x00}},
      {"12.", 3, {0x00, 0x0C, 0x00}},
      {"-0", 2, {0x80, 0x00}},
      {"", 2, {0x00, 0x00}},
      {"1 5", 2, {0x00, 105}},                   // a space is the digit 0
      {"0,0000000000000001", 2, {0x00, 0x01}},   // 16 decimals: mod 16
      {"0,00000000000000001", 2, {0x01, 0x01}},  // 17 decimals
      {"65536", 3, {0x00, 0x00, 0x00}},          // magnitude cut to 2 bytes
      {"1", 1, {0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decimal(c.size, c.text), c.decimal);
  }
}

TEST(Decimal, ToText) {
  struct Case {
    Bytes decimal;
    int32_t capacity;
    const char* text;
    // Length of the full text without its terminator, even if the output was cut: 7 for -123,45 at
    // capacity 4. The row with capacity 1 gives 1 instead.
    int32_t result;
  };
  // One place is reserved for the terminator, so 123,45 needs capacity 7; at 6 the five usable
  // places become '*'. A sign that fits stays in front of the stars.
  const Case cases[] = {
      {{0x82, 0x39, 0x30}, 32, "-123,45", 7},
      {{0x02, 0x05, 0x00}, 32, "0,05", 4},
      {{0x00, 0x00}, 32, "0", 1},
      {{0x80, 0x00}, 32, "0", 1},  // a negative zero has no sign
      {{0x83, 0x00, 0x00}, 32, "0,000", 5},
      {{0x01, 0x05}, 32, "0,5", 3},
      {{0x0F, 0x01}, 32, "0,000000000000001", 17},
      {{0x70, 0x05}, 32, "5", 1},  // bits 4-6 are not the scale
      {{0x02}, 32, "0,00", 4},     // no magnitude bytes
      {{}, 32, "0", 1},
      {{0x82, 0x39, 0x30}, 4, "-**", 7},
      {{0x82, 0x39, 0x30}, 1, "*", 1},
      {{0x02, 0x39, 0x30}, 6, "*****", 6},
      {{0x02, 0x39, 0x30}, 7, "123,45", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t result = 0;
    EXPECT_EQ(Text(c.decimal, c.capacity, &result), c.text);
    EXPECT_EQ(result, c.result);
  }
}

TEST(Decimal, ToWide) {
  struct Case {
    Bytes decimal;
    int32_t out_size;
    Bytes integer;
  };
  // The fraction is dropped, not rounded, so results move toward zero for both signs. In the first
  // row 0x3039 is 12345, scale 2 leaves 123, and -123 has the low byte 0x85.
  const Case cases[] = {
      {{0x82, 0x39, 0x30}, 4, {0x85, 0xFF, 0xFF, 0xFF}},  // -123,45 -> -123
      {{0x02, 0x63, 0x00}, 4, {0x00, 0x00, 0x00, 0x00}},  // 0,99 -> 0
      {{0x82, 0x63, 0x00}, 4, {0x00, 0x00, 0x00, 0x00}},  // -0,99 -> 0
      {{0x01, 0xE7, 0x03}, 1, {0x63}},                    // 99,9 -> 99
      {{0x80, 0x00, 0x80}, 2, {0x00, 0x80}},              // -32768
      {{0x0F, 0x01}, 2, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Bytes out(static_cast<size_t>(c.out_size) + 1, 0xA5);
    DecimalToWide(c.decimal.data(), static_cast<int32_t>(c.decimal.size()), out.data(), c.out_size);
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    EXPECT_EQ(out, c.integer);
  }
}

TEST(Decimal, FromWide) {
  struct Case {
    Bytes integer;
    int32_t out_size;
    Bytes decimal;
  };
  // The scale of the result is 0 and the magnitude gets out_size - 1 bytes. With out_size 1 there
  // are none, so 5 leaves just a zero head.
  const Case cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}, 4, {0x80, 0x01, 0x00, 0x00}},
      {{0xD2, 0x04}, 4, {0x00, 0xD2, 0x04, 0x00}},
      {{0x00, 0x80}, 3, {0x80, 0x00, 0x80}},  // -32768: the magnitude is unsigned
      {{0x00, 0x00, 0x00, 0x80}, 5, {0x80, 0x00, 0x00, 0x00, 0x80}},
      {{0xD4, 0xFE}, 2, {0x80, 0x2C}},  // -300 cut to one byte first: -44
      {{0x05}, 1, {0x00}},
  };
  for (const Case& c : cases) {
    Bytes out(static_cast<size_t>(c.out_size) + 1, 0xA5);
    WideToDecimal(c.integer.data(), static_cast<int32_t>(c.integer.size()), out.data(), c.out_size);
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    EXPECT_EQ(out, c.decimal);
  }
}

TEST(Decimal, CopyKeepsTheHeadAndFitsTheMagnitude) {
  const Bytes source = {0x82, 0x39, 0x30};
  struct Case {
    int32_t out_size;
    Bytes out;
  };
  // A longer destination is filled with zeros although the source is negative, because the sign
  // lives in the head. A size of 0 must leave even the head unwritten.
  const Case cases[] = {
      {5, {0x82, 0x39, 0x30, 0x00, 0x00}}, {2, {0x82, 0x39}}, {1, {0x82}}, {0, {}}};
  for (const Case& c : cases) {
    Bytes out(static_cast<size_t>(c.out_size) + 1, 0xA5);
    CopyDecimal(source.data(), 3, out.data(), c.out_size);
    EXPECT_EQ(out.back(), 0xA5);
    out.pop_back();
    EXPECT_EQ(out, c.out);
  }
}

#if KORVA_TEST_INT128

using test::i128;
using test::u128;

// The text a decimal of sign, magnitude and scale should have, built from 128-bit arithmetic.
std::string ReferenceText(bool negative, u128 magnitude, int scale) {
  // Padding to scale + 1 digits keeps a digit before the comma: magnitude 5 at scale 2 becomes
  // 005, then 0,05.
  std::string digits = test::TextU128(magnitude);
  while (static_cast<int>(digits.size()) < scale + 1) digits.insert(digits.begin(), '0');
  if (scale > 0) digits.insert(digits.end() - scale, ',');
  return (negative && magnitude != 0 ? "-" : "") + digits;
}

TEST(Decimal, TextRoundTripAgainstInt128) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 3000; ++round) {
    const int size = 2 + static_cast<int>(rng() % 16);  // magnitudes of 1 to 16 bytes
    const int scale = static_cast<int>(rng() % 16);
    const bool negative = rng() % 2 == 0;
    u128 magnitude = test::Random128(rng);
    // Size 17 uses all 128 bits and skips the mask, since a shift by 128 would be undefined.
    if (size - 1 < 16) magnitude &= (u128(1) << (8 * (size - 1))) - 1;
    if (rng() % 8 == 0) magnitude %= 1000;  // small values exercise the leading zeros
    // This yields one byte too many, a zero on top. It is popped once the head is in front, so the
    // field ends up at size bytes.
    Bytes decimal = test::Bytes128(magnitude, size);
    decimal.insert(decimal.begin(), static_cast<uint8_t>((negative ? 0x80 : 0) | scale));
    decimal.pop_back();
    const std::string expected = ReferenceText(negative, magnitude, scale);
    SCOPED_TRACE(expected);
    int32_t result = 0;
    EXPECT_EQ(Text(decimal, 128, &result), expected);
    EXPECT_EQ(result, static_cast<int32_t>(expected.size()));
    if (negative && magnitude == 0) decimal[0] &= 0x7F;  // "0" carries no sign back
    EXPECT_EQ(Decimal(size, expected), decimal);
  }
}

TEST(Decimal, ToWideAgainstInt128) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const int scale = static_cast<int>(rng() % 16);
    const bool negative = rng() % 2 == 0;
    // The bound keeps the quotient positive as an i128 even at scale 0, so negating it below
    // cannot overflow.
    const u128 magnitude = test::Random128(rng) >> (8 + rng() % 100);  // below 2^120
    Bytes decimal = test::Bytes128(magnitude, 16);
    decimal.insert(decimal.begin(), static_cast<uint8_t>((negative ? 0x80 : 0) | scale));
    u128 power = 1;
    for (int i = 0; i < scale; ++i) power *= 10;
    const i128 part = static_cast<i128>(magnitude / power);
    Bytes out(16);
    DecimalToWide(decimal.data(), 17, out.data(), 16);
    EXPECT_EQ(out, test::Bytes128(static_cast<u128>(negative ? -part : part), 16));
  }
}

TEST(Decimal, WideRoundTripAgainstInt128) {
  std::mt19937_64 rng(17);
  for (int w = 1; w <= 16; ++w) {
    for (int round = 0; round < 100; ++round) {
      // Round 0 takes the minimum, whose magnitude needs the top bit: for w = 1, -128 becomes 0x80
      // 0x80. A field of w + 1 bytes is therefore just large enough to bring each value back.
      const i128 v = round == 0 ? test::MinOfWidth(w) : test::Wrap128(test::Random128(rng), w);
      const Bytes integer = test::Bytes128(static_cast<u128>(v), w);
      Bytes decimal(static_cast<size_t>(w) + 1);
      WideToDecimal(integer.data(), w, decimal.data(), w + 1);
      int32_t result = 0;
      EXPECT_EQ(Text(decimal, 64, &result), test::Text128(v));
      Bytes back(static_cast<size_t>(w));
      DecimalToWide(decimal.data(), w + 1, back.data(), w);
      EXPECT_EQ(back, integer);
    }
  }
}

#endif  // KORVA_TEST_INT128

}  // namespace
}  // namespace korva
