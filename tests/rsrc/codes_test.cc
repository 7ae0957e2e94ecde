/*
 * Checks how resource ids and types are read from command-line text and printed back. ParseId and
 * IdText are tested as a pair, since a printed id must parse to the same 32 bits; ParseType and
 * TypeText are checked separately.
 */
#include "rsrc/codes.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fourcc.h"

namespace korva::rsrc {
namespace {

TEST(RsrcCodes, IdsAreNumbersOrFourCharactersAndPrintBackTheSame) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t id;
    const char* printed;
  };
  const Case cases[] = {
      {"1", true, 1, "1"},
      {"0", true, 0, "0"},
      {"-1", true, 0xffffffffu, "-1"},
      {"0x10", true, 16, "16"},
      {"4294967295", true, 0xffffffffu, "-1"},
      {"-2147483648", true, 0x80000000u, "-2147483648"},
      {"DBSK", true, FourCharCode("DBSK"), "'DBSK'"},
      {"'DBSK'", true, FourCharCode("DBSK"), "'DBSK'"},
      {"'1234'", true, FourCharCode("1234"), "'1234'"},
      {"1234", true, 1234, "1234"},
      {"OZ\x01\x02", true, FourCharCode("OZ\x01\x02"), "1331298562"},
      {"4294967296", false, 0, ""},
      {"-2147483649", false, 0, ""},
      {"abc", false, 0, ""},
      {"abcde", false, 0, ""},
      {"", false, 0, ""},
      {"12x", false, 0, ""},
  };
  for (const Case& c : cases) {
    uint32_t id = 0;
    EXPECT_EQ(ParseId(c.text, &id), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(id, c.id) << c.text;
    EXPECT_EQ(IdText(id), c.printed) << c.text;
    uint32_t again = 0;
    ASSERT_TRUE(ParseId(IdText(id), &again)) << c.text;
    EXPECT_EQ(again, id) << c.text;
  }
}

TEST(RsrcCodes, TypesAreFourCharacters) {
  uint32_t type = 0;
  EXPECT_TRUE(ParseType("fdic", &type));
  EXPECT_EQ(type, FourCharCode("fdic"));
  EXPECT_TRUE(ParseType("'DB_N'", &type));
  EXPECT_EQ(type, FourCharCode("DB_N"));
  EXPECT_TRUE(ParseType("a b ", &type));
  EXPECT_EQ(type, FourCharCode("a b "));
  // Quotes do not count towards the four characters, so "'fdi'" is too short although it has five.
  for (const char* bad : {"fdi", "fdicx", "", "'fdi'"}) EXPECT_FALSE(ParseType(bad, &type)) << bad;
  EXPECT_EQ(TypeText(FourCharCode("rdel")), "rdel");
  EXPECT_EQ(TypeText(0x00010203u), "0x00010203");
  // 0x7f is not printable, and one such byte turns the whole type into hexadecimal.
  EXPECT_EQ(TypeText(0x7f616263u), "0x7f616263");
}

}  // namespace
}  // namespace korva::rsrc
