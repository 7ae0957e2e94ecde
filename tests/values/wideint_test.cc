/*
 * Checks the conversion between text and little-endian two's complement integers of arbitrary byte
 * width. Tables cover odd characters, wrapping and short output buffers, and two tests probe the
 * limit of the formatter's work area. Where a 128-bit integer exists, widths of 1 to 16 bytes are
 * compared with a model in both directions. The random generators have fixed seeds, so a failing
 * value comes back on the next run.
 */
#include "values/wideint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "values/int128.h"
#include "values/status.h"

namespace korva {
namespace {

std::vector<uint8_t> FromText(int width, const std::string& text) {
  std::vector<uint8_t> out(static_cast<size_t>(width) + 4, 0xA5);
  TextToWide(width, text.data(), static_cast<int32_t>(text.size()), out.data());
  // The bytes after the value stay as they were.
  for (size_t i = static_cast<size_t>(width); i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5);
  out.resize(static_cast<size_t>(width));
  return out;
}

// Returns what was written and passes the reported length through result, because the two disagree
// when the text does not fit.
std::string ToText(const std::vector<uint8_t>& value, int32_t capacity, int32_t* result) {
  std::vector<char> out(static_cast<size_t>(capacity) + 4, '#');
  *result = WideToText(static_cast<int32_t>(value.size()), value.data(), out.data(), capacity);
  for (size_t i = static_cast<size_t>(capacity); i < out.size(); ++i) EXPECT_EQ(out[i], '#');
  return std::string(out.data(), strnlen(out.data(), static_cast<size_t>(capacity)));
}

TEST(WideInt, TextCases) {
  struct Case {
    int width;
    const char* text;
    std::vector<uint8_t> bytes;
  };
  // Text too large for the field wraps instead of failing: 65537 leaves 1 in two bytes. An empty
  // text or a lone sign gives zero.
  const Case cases[] = {
      {4, "-1", {0xFF, 0xFF, 0xFF, 0xFF}},
      {2, "65536", {0x00, 0x00}},
      {2, "65537", {0x01, 0x00}},
      {4, "", {0, 0, 0, 0}},
      {4, "-", {0, 0, 0, 0}},
      {1, "4x", {48}},           // x counts as the digit 8
      {2, "1a", {11, 0}},        // a counts as 1
      {2, " 5", {5, 0}},         // a space is the digit 0: nothing is skipped
      {2, "--1", {0x7D, 0xFF}},  // only the first '-' is a sign: -131, the second is 13
      {6, "4294967296", {0, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FromText(c.width, c.text), c.bytes);
  }
}

TEST(WideInt, TextOfBytesCases) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t capacity;
    const char* text;
    int32_t result;
  };
  // The result is the full length, sign included, so 12345 reports 5 even where stars replace it.
  // A negative value at capacity 1 is the exception: it reports 1 and leaves '*' without a
  // terminator.
  const Case cases[] = {
      {{0x00, 0x80}, 16, "-32768", 6},
      {{0x00, 0x00, 0x00, 0x00, 0x01, 0x00}, 16, "4294967296", 10},
      {{0x39, 0x30}, 4, "***", 5},  // 12345 does not fit in 3 characters
      {{0x39, 0x30}, 6, "12345", 5},
      {{0x39, 0x30}, 5, "****", 5},
      {{0xFB}, 1, "*", 1},          // -5 with capacity 1
      {{0xFB}, 2, "-", 2},          // the sign fits, the digit does not
      {{0xC7, 0xCF}, 4, "-**", 6},  // -12345
      {{0x05}, 1, "", 1},           // room for the terminator only
      {{0x00, 0x00, 0x00, 0x00}, 2, "0", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t result = 0;
    EXPECT_EQ(ToText(c.bytes, c.capacity, &result), c.text);
    EXPECT_EQ(result, c.result);
  }
}

TEST(WideInt, CapacityZeroWritesNothing) {
  const uint8_t value[2] = {0x39, 0x30};
  char out = '#';
  // The length is still reported, so a caller can ask for it before providing a buffer.
  EXPECT_EQ(WideToText(2, value, &out, 0), 5);
  EXPECT_EQ(out, '#');
}

TEST(WideInt, ValueBeyondTheWorkAreaIsRefusedAndWritesNothing) {
  // The only set bit lies in the byte just past the work area, so the value itself is too wide,
  // not merely the field.
  std::vector<uint8_t> field(kWideTextMaxWidth + 1, 0x00);
  field.back() = 0x01;
  char out[8] = "#######";
  EXPECT_EQ(WideToText(static_cast<int32_t>(field.size()), field.data(), out, 8), kValueRefused);
  EXPECT_STREQ(out, "#######");
  // One byte less fits: 2^2040 has 615 digits.
  field.pop_back();
  // The top byte is now number 255 counted from 0, and 8 * 255 gives the exponent 2040.
  field.back() = 0x01;
  char text[700];
  EXPECT_EQ(WideToText(static_cast<int32_t>(field.size()), field.data(), text, 700), 615);
  EXPECT_EQ(std::string(text).substr(0, 6), "126238");
}

#if KORVA_TEST_INT128

using test::i128;
using test::u128;

// Values every width is checked on: the ends of its range, their neighbours, the powers of ten
// around them, and random values.
std::vector<i128> ValuesOfWidth(int w, std::mt19937_64& rng) {
  const i128 lo = test::MinOfWidth(w);
  const i128 hi = test::MaxOfWidth(w);
  std::vector<i128> values = {0, 1, -1, lo, lo + 1, hi, hi - 1, hi / 2, lo / 2};
  // Powers of ten are where the number of digits changes: 99 and 100 differ in length, as do -99
  // and -100.
  for (i128 p = 10; p <= hi; p *= 10) {
    for (i128 v : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) {
      if (v >= lo && v <= hi) values.push_back(v);
    }
    // Leaves before p *= 10 could pass the range. At 16 bytes the last power is 10^38, and 10^39
    // would overflow i128.
    if (p > hi / 10) break;
  }
  // Cutting to w bytes with sign extension keeps random values inside the width, negative ones
  // included.
  for (int i = 0; i < 300; ++i) values.push_back(test::Wrap128(test::Random128(rng), w));
  return values;
}

TEST(WideInt, TextAndBinaryAgreeWithInt128ForEveryWidth) {
  std::mt19937_64 rng(20240101);
  for (int w = 1; w <= 16; ++w) {
    for (i128 v : ValuesOfWidth(w, rng)) {
      const std::string text = test::Text128(v);
      SCOPED_TRACE("width " + std::to_string(w) + " value " + text);
      const std::vector<uint8_t> bytes = test::Bytes128(static_cast<u128>(v), w);
      EXPECT_EQ(FromText(w, text), bytes);
      int32_t result = 0;
      // A capacity of 64 is ample: the longest text, the 16-byte minimum, has a sign and 39
      // digits.
      EXPECT_EQ(ToText(bytes, 64, &result), text);
      EXPECT_EQ(result, static_cast<int32_t>(text.size()));
    }
  }
}

// The reference reading of a text: every character after an optional '-' is a digit by its low
// four bits, modulo 2^128.
u128 ReferenceValue(const std::string& text) {
  // Unsigned arithmetic may overflow here by design: 2^128 is a multiple of 2^(8w) for w up to 16,
  // so the low w bytes stay right.
  u128 v = 0;
  size_t i = (!text.empty() && text[0] == '-') ? 1 : 0;
  for (; i < text.size(); ++i) v = v * 10 + (static_cast<uint8_t>(text[i]) & 0x0F);
  return (!text.empty() && text[0] == '-') ? u128(0) - v : v;
}

TEST(WideInt, AnyTextWrapsModuloTheWidth) {
  std::mt19937_64 rng(7);
  // Some of these characters count for more than 9, such as '/' and '?' with 15, so 1/ reads as 25
  // and carries into the next digit.
  const std::string alphabet = "0123456789-x a/,.:?";
  for (int round = 0; round < 2000; ++round) {
    const int w = 1 + static_cast<int>(rng() % 16);
    std::string text;
    const size_t length = rng() % 50;
    for (size_t i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
    SCOPED_TRACE("width " + std::to_string(w) + " text '" + text + "'");
    EXPECT_EQ(FromText(w, text), test::Bytes128(ReferenceValue(text), w));
  }
}

TEST(WideInt, FieldsWiderThanTheWorkAreaWhileTheValueFits) {
  for (const i128 v : {i128(5), i128(-1), i128(-32768), test::MinOfWidth(16)}) {
    SCOPED_TRACE(test::Text128(v));
    // The field is 44 bytes longer than the work area and filled with copies of the sign, so the
    // value stays small. Such a field must be formatted, not refused, and parsing must extend the
    // sign through its last byte.
    std::vector<uint8_t> field(kWideTextMaxWidth + 44, v < 0 ? 0xFF : 0x00);
    const std::vector<uint8_t> low = test::Bytes128(static_cast<u128>(v), 16);
    std::memcpy(field.data(), low.data(), low.size());
    int32_t result = 0;
    EXPECT_EQ(ToText(field, 64, &result), test::Text128(v));
    EXPECT_EQ(FromText(static_cast<int>(field.size()), test::Text128(v)), field);
  }
}

#endif  // KORVA_TEST_INT128

}  // namespace
}  // namespace korva
