/*
 * Checks the conversion between path texts and FieldPath in both directions, with no dictionary or
 * record involved. parseFieldPath turns a text into a list of 32-bit elements and formatFieldPath
 * writes such a list as text. Names and indices share that one list and are told apart by value
 * alone: a packed name is above 16777215, since its first character fills the top byte.
 */
#include "records/field_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/layout.h"
#include "records/status.h"

namespace korva {
namespace {

using Elements = std::vector<uint32_t>;

// The array of five takes a literal of exactly four characters and its terminator; another length
// does not compile.
constexpr uint32_t N(const char (&name)[5]) {
  return FourCharCode(name);
}

TEST(FieldPathParse, ElementsAndStatuses) {
  struct Case {
    const char* text;
    int result;
    Elements elements;
  };
  // In the long paths the seventh name is dropped without an error, yet an index after the sixth
  // is still kept. A piece that starts with a digit must be a number, so "12AB" is a bad element,
  // not bad syntax.
  const Case cases[] = {
      {"ABCD", 0, {N("ABCD")}},
      {"ABCD.X", 0, {N("ABCD")}},    // fewer than 3 characters after a name are ignored
      {"ABCD.EFG", 0, {N("ABCD")}},  // a trailing piece of fewer than 4 is ignored
      {"ABCD.EFGH", 0, {N("ABCD"), N("EFGH")}},
      {"ABCD[3].EFGH", 0, {N("ABCD"), 3, N("EFGH")}},
      {"ABCD[3].EFGH[12]", 0, {N("ABCD"), 3, N("EFGH"), 12}},
      {"ABCD[0]", 0, {N("ABCD"), 0}},
      {"ABCD[].EFGH", 0, {N("ABCD"), 0, N("EFGH")}},  // no digits give 0
      {"ABCD[]", 0, {N("ABCD")}},                     // only 2 characters after the name
      {"ABCD[2", 0, {N("ABCD")}},                     // only 2 characters after the name: ignored
      {"0002", 0, {2}},
      {"0002.0001", 0, {2, 1}},
      {"ABCD[99999999999]", 0, {N("ABCD"), 0xFFFFFFFFu}},  // kept at the largest index
      {"", 0, {}},
      {"ABC", 0, {}},
      {"AAAA.BBBB.CCCC.DDDD.EEEE.FFFF.GGGG",
       0,
       {N("AAAA"), N("BBBB"), N("CCCC"), N("DDDD"), N("EEEE"), N("FFFF")}},
      {"AAAA.BBBB.CCCC.DDDD.EEEE.FFFF[7].GGGG",
       0,
       {N("AAAA"), N("BBBB"), N("CCCC"), N("DDDD"), N("EEEE"), N("FFFF"), 7}},
      {"ABCD[12", kStatusBadPathSyntax, {}},
      {"ABCD[1]X", kStatusBadPathSyntax, {}},
      {"ABCD[1x]", kStatusBadPathSyntax, {}},
      {"ABCD,EFGH", kStatusBadPathSyntax, {}},
      {"12AB", kStatusBadPathElement, {}},
      {"ABCD.12.A", kStatusBadPathElement, {}},
  };
  for (const Case& c : cases) {
    FieldPath path;
    // The count must be set on failure too: "ABCD[1]X" starts with a good name and still ends with
    // 0 elements, not 1 or 99.
    path.count = 99;
    EXPECT_EQ(parseFieldPath(c.text, &path), c.result) << c.text;
    ASSERT_EQ(path.count, static_cast<int32_t>(c.elements.size())) << c.text;
    EXPECT_EQ(Elements(path.elements, path.elements + path.count), c.elements) << c.text;
  }
}

TEST(FieldPathFormat, NamesDottedIndicesBracketed) {
  struct Case {
    Elements elements;
    const char* text;
  };
  // An index is bracketed wherever it stands, so a leading position does not come back in the
  // four-digit form that the parser reads.
  const Case cases[] = {
      {{N("ABCD")}, "ABCD"},
      {{N("ABCD"), 3}, "ABCD[3]"},
      {{N("GRUP"), 2, N("NAME")}, "GRUP[2].NAME"},
      {{N("GRUP"), 12, N("NAME"), 65535}, "GRUP[12].NAME[65535]"},
      {{N("GRUP"), N("NAME")}, "GRUP.NAME"},
      {{0}, "[0]"},
      {{7, N("ABCD")}, "[7].ABCD"},               // dotted: not the first thing written
      {{N("ABCD"), 16777215}, "ABCD[16777215]"},  // the largest element that is not a name
      {{}, ""},
  };
  for (const Case& c : cases) {
    FieldPath path{static_cast<int32_t>(c.elements.size()), {}};
    for (size_t i = 0; i < c.elements.size(); ++i) path.elements[i] = c.elements[i];
    char text[kFieldPathTextSize];
    EXPECT_EQ(formatFieldPath(&path, text, sizeof text), static_cast<int32_t>(strlen(c.text)));
    EXPECT_STREQ(text, c.text);
  }
}

TEST(FieldPathFormat, CutToCapacity) {
  FieldPath path{3, {N("GRUP"), 12, N("NAME")}};
  char text[8];
  std::memset(text, 'x', sizeof text);
  // Capacity 6 leaves room for five characters of "GRUP[12].NAME" and the terminator. The result
  // is the length written, not the length needed, and the byte after the capacity stays as it was.
  EXPECT_EQ(formatFieldPath(&path, text, 6), 5);
  EXPECT_STREQ(text, "GRUP[");
  EXPECT_EQ(text[6], 'x');
}

TEST(FieldPath, FormattedPathsParseBack) {
  // Just paths that start with a name are listed, because a leading number such as 0002 would be
  // formatted in brackets.
  const char* texts[] = {"ABCD",      "ABCD[7]",     "GRUP[2].NAME", "GRUP[2].NAME[10]",
                         "GRUP.NAME", "GRUP.NAME[3]"};
  for (const char* t : texts) {
    FieldPath path;
    ASSERT_EQ(parseFieldPath(t, &path), 0) << t;
    char text[kFieldPathTextSize];
    formatFieldPath(&path, text, sizeof text);
    EXPECT_STREQ(text, t);
  }
}

}  // namespace
}  // namespace korva
