/*
 * Checks how the text of a key becomes the exact bytes of an index key. The first three tests call
 * the text, number and date builders directly; the KeyChoice tests go through BuildKey, which
 * picks the form and one of the KeyBuffers from the use, the kind and the length. The resulting
 * BuiltKey points into those buffers, so they must outlive it. Outputs are mostly preset with a
 * pattern, so that a byte left unwritten fails the comparison.
 */
#include "records/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace korva {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const uint8_t* p, int32_t n) {
  return Bytes(p, p + n);
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(TextKey, UpperCasesPadsAndCuts) {
  struct Case {
    const char* text;
    int32_t length;
    Bytes expected;
  };
  const Case cases[] = {
      {"ab", 5, {0x41, 0x42, 0x20, 0x20, 0x20}},
      {"abcdefg", 4, {0x41, 0x42, 0x43, 0x44}},
      {"abc", 8, Text("ABC     ")},
      {"z1-\xE8q", 5, {'Z', '1', '-', 0xE8, 'Q'}},  // only a-z change
      {"", 3, Text("   ")},
  };
  for (const Case& c : cases) {
    // One byte more than the longest key, so that the guard byte at buffer[c.length] exists even
    // for a key of kMaxKeyLength.
    uint8_t buffer[kMaxKeyLength + 1];
    std::memset(buffer, 0xA5, sizeof buffer);
    normaliseTextKey(buffer, c.length, c.text);
    EXPECT_EQ(Of(buffer, c.length), c.expected) << c.text;
    EXPECT_EQ(buffer[c.length], 0xA5) << "no terminator, nothing beyond the key: " << c.text;
  }
}

TEST(NumericKey, LittleEndianTwosComplementOfTheWidth) {
  struct Case {
    const char* text;
    int32_t width;
    Bytes expected;
  };
  // The odd characters count as the low four bits of their code: 'a' is 0x61, so "1a" gives 1 * 10
  // + 1 = 11. In six bytes 4294967296, which is 2^32, still fits and sets byte 4.
  const Case cases[] = {
      {"-1", 2, {0xFF, 0xFF}},
      {"1a", 2, {11, 0}},  // the letter a counts as the digit 1
      {"", 4, {0, 0, 0, 0}},
      {"1000", 4, {0xE8, 0x03, 0, 0}},
      {"65536", 2, {0, 0}},  // wraps
      {"4294967296", 6, {0, 0, 0, 0, 1, 0}},
      {" 5", 2, {5, 0}},  // a space counts as the digit 0
  };
  for (const Case& c : cases) {
    uint8_t buffer[16];
    std::memset(buffer, 0xA5, sizeof buffer);
    buildNumericKey(buffer, c.width, static_cast<int32_t>(std::strlen(c.text)), c.text);
    EXPECT_EQ(Of(buffer, c.width), c.expected) << c.text;
    EXPECT_EQ(buffer[c.width], 0xA5) << c.text;
  }
}

TEST(DateKey, DigitsOnlyWithTheTwoDigitYearWindow) {
  struct Case {
    const char* text;
    uint16_t day;
  };
  // Day numbers count from 1 March 1900: 1 March 1932 is 32 * 365 + 8 leap days = 11688 days
  // later.
  const Case cases[] = {
      {"010124", 45231},  // 1 January 2024
      {"01012024", 45231},
      {"010332", 11688},  // 1 March 1932: 32 is beyond the window
      {"0101", 0},        // four digits do not parse
      {"", 0},
      {"01011899", 0},  // before the day-number range
  };
  for (const Case& c : cases) {
    // Preset to a plausible day, so an expected 0 proves that text without a storable date
    // overwrites the output.
    uint16_t day = 12345;
    buildDateKey(&day, c.text);
    EXPECT_EQ(day, c.day) << c.text;
  }
  // Separators are not removed: each '/' counts as the digit 15, so the eight characters are read
  // as the ddmmyyyy text of day 2, month 50 of the year 2524, which is no storable day.
  uint16_t separated = 45231;
  // Taken as one decimal number the characters give 1,000,000 + 1,500,000 + 1,000 + 1,500 + 20 + 4
  // = 2,502,524, which splits into 2, 50 and 2524.
  buildDateKey(&separated, "01/01/24");
  EXPECT_EQ(separated, 0);
}

struct ChoiceCase {
  KeyUse use;
  int32_t kind;
  int32_t length;
  const char* text;
  Bytes expected;
  const char* buffer;  // which of the KeyBuffers is handed over
  bool locate;
};

// Identifies the buffer by address, not by content; "?" means the key points outside the listed
// members.
const char* BufferName(const KeyBuffers& b, const uint8_t* key) {
  if (key == b.normKey) return "normKey";
  if (key == b.snum) return "snum";
  if (key == b.lnum) return "lnum";
  if (key == b.rowkey) return "rowkey";
  if (key == b.rtkeyx) return "rtkeyx";
  if (key == b.ladata) return "ladata";
  if (key == b.widened) return "widened";
  return "?";
}

TEST(KeyChoice, EachOperationPicksItsBuffer) {
  const KeyUse kRead = KeyUse::kReadByKey;
  const KeyUse kDelete = KeyUse::kDeleteByKey;
  const KeyUse kLocate = KeyUse::kScanLocate;
  // Numbers of 8 or 10 bytes carry a 4-byte value followed by zeros, without sign extension: "-2"
  // in 8 bytes is FE FF FF FF 00 00 00 00. Only the ten-byte numeric read asks for the locate by
  // record specification.
  const ChoiceCase cases[] = {
      {kRead, 3, 2, "-1", {0xFF, 0xFF}, "snum", false},
      {kRead, 3, 6, "7", {7, 0, 0, 0, 0, 0}, "rowkey", false},
      {kRead, 3, 10, "1000", {0xE8, 3, 0, 0, 0, 0, 0, 0, 0, 0}, "rtkeyx", true},
      {kRead, 3, 10, "-1", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, "rtkeyx", true},
      {kRead, 3, 4, "258", {2, 1, 0, 0}, "lnum", false},
      {kRead, 3, 3, "258", {2, 1, 0}, "lnum", false},
      {kRead, 3, 8, "-2", {0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, "widened", false},
      {kRead, 5, 6, "010124", Text("010124"), "normKey", false},  // dates read as text
      {kRead, 0, 5, "ab", Text("AB   "), "normKey", false},
      {kRead, 9, 3, "xy", Text("XY "), "normKey", false},
      {kDelete, 3, 2, "5", {5, 0}, "snum", false},
      {kDelete, 3, 6, "5", {5, 0, 0, 0, 0, 0}, "widened", false},  // no rowkey for a delete
      {kDelete, 3, 10, "5", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "widened", false},
      {kDelete, 5, 4, "0101", Text("0101"), "normKey", false},
      {kLocate, 3, 6, "5", {5, 0, 0, 0, 0, 0}, "rowkey", false},
      {kLocate, 3, 10, "5", {5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "widened", false},
      {kLocate, 5, 2, "010124", {0xAF, 0xB0}, "ladata", false},  // 45231 = 0xB0AF
      {kLocate, 5, 4, "010124", {0xAF, 0xB0, 0, 0}, "widened", false},
      {kLocate, 0, 3, "q", Text("Q  "), "normKey", false},
  };
  for (const ChoiceCase& c : cases) {
    KeyBuffers buffers;
    std::memset(&buffers, 0xA5, sizeof buffers);
    BuiltKey key;
    BuildKey(c.use, c.kind, c.length, c.text, &buffers, &key);
    const std::string what = std::string(c.text) + " kind " + std::to_string(c.kind) + " length " +
                             std::to_string(c.length);
    EXPECT_EQ(key.length, c.length) << what;
    EXPECT_EQ(Of(key.key, key.length), c.expected) << what;
    EXPECT_STREQ(BufferName(buffers, key.key), c.buffer) << what;
    EXPECT_EQ(key.locate_by_spec, c.locate) << what;
  }
}

TEST(KeyChoice, LongestTextKeyFillsNormKeyExactly) {
  KeyBuffers buffers;
  BuiltKey key;
  // Longer than the key, so the copy has to stop at kMaxKeyLength and not at the end of the text.
  const std::string text(200, 'k');
  BuildKey(KeyUse::kReadByKey, 0, kMaxKeyLength, text.c_str(), &buffers, &key);
  EXPECT_EQ(Of(key.key, key.length), Bytes(kMaxKeyLength, 'K'));
}

}  // namespace
}  // namespace korva
