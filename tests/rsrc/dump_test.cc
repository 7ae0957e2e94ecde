/*
 * Compares HexDump's output, caught in a string stream, with the exact expected text: offsets, two
 * groups of eight bytes, the characters and a closing length in hexadecimal.
 */
#include "rsrc/dump.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace korva::rsrc {
namespace {

std::string Dump(const std::string& bytes) {
  std::ostringstream out;
  HexDump(bytes, out);
  return out.str();
}

TEST(RsrcDump, LinesOfSixteenWithCharactersAndTheLength) {
  // No bytes give no output at all, not even the length line.
  EXPECT_EQ(Dump(""), "");
  EXPECT_EQ(Dump("abc"),
            "00000000  61 62 63                                          |abc|\n"
            "00000003\n");
  // The length is passed because the text holds zero bytes; 22 bytes end at 0x16.
  EXPECT_EQ(Dump(std::string("fdic\0\0\0\x01\x7f\x80 z0123456789", 22)),
            "00000000  66 64 69 63 00 00 00 01  7f 80 20 7a 30 31 32 33  |fdic...... z0123|\n"
            "00000010  34 35 36 37 38 39                                 |456789|\n"
            "00000016\n");
}

TEST(RsrcDump, RepeatedLinesFoldIntoAStar) {
  const std::string zeros(64, '\0');
  // Three repeated lines, 0x10 to 0x30, become one star.
  EXPECT_EQ(Dump(zeros + "x"),
            "00000000  00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00  |................|\n"
            "*\n"
            "00000040  78                                                |x|\n"
            "00000041\n");
  // The last full line folds too; the closing length still shows where the data ends.
  EXPECT_EQ(Dump(std::string(32, 'a')),
            "00000000  61 61 61 61 61 61 61 61  61 61 61 61 61 61 61 61  |aaaaaaaaaaaaaaaa|\n"
            "*\n"
            "00000020\n");
}

}  // namespace
}  // namespace korva::rsrc
