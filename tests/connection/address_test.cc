/*
 * Checks the conversions between dotted address text and a signed 32-bit address whose first part
 * is the high byte. Tables of inputs drive ParseAddress and FormatAddress, while MakeAddress is
 * given its four parts directly. The parser's status and the address it stores are checked
 * separately, because a refused text still leaves a value behind.
 */
#include "connection/address.h"

#include <gtest/gtest.h>

#include <string>

namespace korva {
namespace {

TEST(ParseAddress, ReadsLikeTheFormattedReadOfItsPattern) {
  struct Case {
    const char* text;
    int32_t status;
    uint32_t address;
  };
  const Case cases[] = {
      {"192.168.1.20", kAddressValid, 0xC0A80114u},
      {"192.168.1.20:1133", kAddressValid, 0xC0A80114u},
      {"0.0.0.0", kAddressValid, 0u},
      {"255.255.255.255", kAddressValid, 0xFFFFFFFFu},
      {"", kAddressEmpty, 0u},
      {"abc", kStatusAddressPartOutOfRange, 0xFFFFFFFFu},
      {"300.1.1.1", kStatusAddressPartOutOfRange, 0x2C010101u},
      {"10.0.0.256", kStatusAddressPartOutOfRange, 0x0A000100u},
      // Reading stops at the first mismatch; parts not read are -1 and or-ed in whole.
      {"10.0", kStatusAddressPartOutOfRange, 0xFFFFFFFFu},
      {"10.1.2", kStatusAddressPartOutOfRange, 0xFFFFFFFFu},
      {"1.2.3.4x", kAddressValid, 0x01020304u},
      {"1,2.3.4", kStatusAddressPartOutOfRange, 0xFFFFFFFFu},
      // Blanks before a number are skipped, a sign is read.
      {" 1. 2. 3. 4", kAddressValid, 0x01020304u},
      {"+1.2.3.4", kAddressValid, 0x01020304u},
      {"1.2.3.-1", kStatusAddressPartOutOfRange, 0xFFFFFFFFu},
      // A number beyond 32 bits reads as the end of the range.
      {"99999999999.0.0.1", kStatusAddressPartOutOfRange, 0xFF000001u},
      {"1.2.3.4:abc", kAddressValid, 0x01020304u},
  };
  for (const Case& c : cases) {
    int32_t address = 12345;
    EXPECT_EQ(ParseAddress(c.text, &address), c.status) << c.text;
    EXPECT_EQ(static_cast<uint32_t>(address), c.address) << c.text;
  }
}

TEST(ParseAddress, ReadsAtMost79Characters) {
  // 76 blanks, then "1.2.3.4": the 79-character cut keeps "1.2" only.
  std::string text = std::string(76, ' ') + "1.2.3.4";
  int32_t address = 0;
  EXPECT_EQ(ParseAddress(text.c_str(), &address), kStatusAddressPartOutOfRange);
  EXPECT_EQ(static_cast<uint32_t>(address), 0xFFFFFFFFu);
  // 72 blanks and the 7 characters of the address make exactly 79, the longest text that is still
  // read whole.
  text = std::string(72, ' ') + "1.2.3.4";
  EXPECT_EQ(ParseAddress(text.c_str(), &address), kAddressValid);
  EXPECT_EQ(address, 0x01020304);
}

TEST(FormatAddress, WritesTheFourBytesHighFirst) {
  struct Case {
    int32_t address;
    const char* text;
  };
  const Case cases[] = {
      {-1062731500, "192.168.1.20"},
      {-1, "255.255.255.255"},
      {0, "0.0.0.0"},
      {0x7f000001, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    char text[kAddressTextSize];
    FormatAddress(c.address, text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(MakeAddress, PutsTheFirstPartInTheHighByte) {
  int32_t address = 0;
  MakeAddress(192, 168, 1, 20, &address);
  EXPECT_EQ(address, -1062731500);
  MakeAddress(0, 0, 0, 255, &address);
  EXPECT_EQ(address, 255);
}

}  // namespace
}  // namespace korva
