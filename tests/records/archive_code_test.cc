/*
 * Checks how short texts become 32-bit archive codes and which codes belong to the archive data
 * group. Texts enter through parseArchiveCode, which reads up to the terminator, or
 * ParseArchiveCodeChars, which is given a length; the group test passes the parsed codes on to
 * IsArchiveDataGroup.
 */
#include "records/archive_code.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

struct CodeCase {
  const char* text;
  int result;
  uint32_t code;
};

TEST(ArchiveCode, ParsesNumbersAndFourCharacterCodes) {
  // The first character goes into the highest byte: "DBSK" is 44 42 53 4B. A leading digit makes
  // the text a decimal number, so "12A" is refused.
  const CodeCase cases[] = {
      {"DBSK", 0, 0x4442534B},
      {"0012", 0, 12},
      {"12", 0, 12},
      {"7", 0, 7},
      {"9999", 0, 9999},
      {"0000", 0, 0},
      {"A1[.", 0, 0x41315B2E},     // any characters after the first
      {"\xE8xyz", 0, 0xE878797A},  // characters taken as unsigned bytes
      {"12A", -1, 0},
      {"1 ", -1, 0},
      {"ABC", -1, 0},
      {"", -1, 0},
      {"DBSKX", -1, 0},
      {"12345", -1, 0},
  };
  for (const CodeCase& c : cases) {
    // The marker must survive a refused text: the output is written only on success.
    uint32_t code = 0xDEADBEEF;
    EXPECT_EQ(parseArchiveCode(c.text, &code), c.result) << c.text;
    EXPECT_EQ(code, c.result == 0 ? c.code : 0xDEADBEEF) << c.text;
  }
}

TEST(ArchiveCode, CharsVariantReadsOnlyItsLength) {
  uint32_t code = 0;
  EXPECT_EQ(ParseArchiveCodeChars("ABCD.EFGH", 4, &code), 0);
  EXPECT_EQ(code, FourCharCode("ABCD"));
  EXPECT_EQ(ParseArchiveCodeChars("0002[1]", 4, &code), 0);
  EXPECT_EQ(code, 2u);
  EXPECT_EQ(ParseArchiveCodeChars("12.A", 4, &code), -1);
}

TEST(ArchiveCode, ArchiveDataGroupHasExactlyItsFourMembers) {
  for (const char* member : {"DBMG", "DBCF", "DBSK", "DBAG"}) {
    uint32_t code = 0;
    ASSERT_EQ(parseArchiveCode(member, &code), 0);
    EXPECT_TRUE(IsArchiveDataGroup(code)) << member;
  }
  for (const char* other : {"DBAC", "SYST", "CMMN", "dbsk", "0012"}) {
    uint32_t code = 0;
    ASSERT_EQ(parseArchiveCode(other, &code), 0);
    EXPECT_FALSE(IsArchiveDataGroup(code)) << other;
  }
}

}  // namespace
}  // namespace korva
