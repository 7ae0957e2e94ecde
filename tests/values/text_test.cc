/*
 * Checks helpers for space-padded text, digit grouping and number reading with tables of small
 * inputs and exact results. Lengths are passed explicitly, and the tables include empty and
 * negative ones.
 */
#include "values/text.h"

#include <gtest/gtest.h>

#include <string>

namespace korva {
namespace {

TEST(Text, CopyCutsOrPadsAndStaysInTheDestination) {
  struct Case {
    const char* src;
    int32_t src_length;
    int32_t dst_size;
    const char* dst;
  };
  const Case cases[] = {
      {"AB", 2, 5, "AB   "}, {"ABCDEFG", 7, 4, "ABCD"}, {"ABC", 3, 3, "ABC"},
      {"", 0, 3, "   "},     {"AB", -1, 2, "  "},       {"AB", 2, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.src);
    // Both '#' must survive, which also shows that no terminator is added. A source length of -1
    // counts as empty and gives padding only.
    std::string dst(static_cast<size_t>(c.dst_size) + 2, '#');
    TextCopy(c.src, c.src_length, dst.data(), c.dst_size);
    EXPECT_EQ(dst, std::string(c.dst) + "##");
  }
}

TEST(Text, Trims) {
  struct Case {
    const char* text;
    int32_t leading;
    int32_t trimmed_length;
  };
  // The tab is not trimmed. The second number is a length that still includes the leading spaces:
  // 4 for 42 with two spaces before it.
  const Case cases[] = {
      {"  42  ", 2, 4}, {"42", 0, 2}, {"      ", 6, 0}, {"", 0, 0}, {"\t4 ", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto length = static_cast<int32_t>(std::string(c.text).size());
    EXPECT_EQ(LeadingSpaces(c.text, length), c.leading);
    EXPECT_EQ(TrailingSpacesTrimmed(c.text, length), c.trimmed_length);
  }
}

TEST(Text, InsertSeparators) {
  struct Case {
    const char* text;
    int32_t group;
    const char* result;
  };
  // Groups are counted from the right, so the short one comes first and no separator leads the
  // text. Group 0 inserts nothing.
  const Case cases[] = {
      {"311299", 2, "31/12/99"}, {"12345", 2, "1/23/45"}, {"1234567", 3, "1/234/567"},
      {"123456", 3, "123/456"},  {"1", 2, "1"},           {"", 2, ""},
      {"1234", 0, "1234"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char buffer[32] = {};
    const std::string text = c.text;
    text.copy(buffer, text.size());
    const int32_t length =
        InsertSeparators(buffer, static_cast<int32_t>(text.size()), c.group, '/');
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), c.result);
    EXPECT_EQ(buffer[length], '\0');  // nothing written past the new length
  }
}

TEST(Text, DigitsToInt32) {
  struct Case {
    const char* text;
    int32_t length;
    int32_t value;
  };
  // A length of -1 reads up to the terminator, while a length of 3 stops inside the text.
  const Case cases[] = {
      {"311299", 6, 311299},
      {"-12", 3, -12},
      {"1a", 2, 11},
      {"123456", -1, 123456},
      {"123456", 3, 123},
      {"", 0, 0},
      {"-", 1, 0},
      {"4294967297", 10, 1},  // modulo 2^32
      {"2147483648", 10, -2147483647 - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DigitsToInt32(c.text, c.length), c.value);
  }
}

}  // namespace
}  // namespace korva
