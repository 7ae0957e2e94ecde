#include "host/host_text.h"

#include <gtest/gtest.h>

namespace korva::host {
namespace {

TEST(HostText, Utf8RoundTrips) {
  const std::u16string cases[] = {u"",           u"plain ascii", u"\u00e8t\u00e9", u"\u20ac 5",
                                  u"\U0001F600", u"\uFFFF",      u"\u0000mid"};
  for (const std::u16string& text : cases) {
    EXPECT_EQ(FromUtf8(ToUtf8(text)), text) << ToUtf8(text);
  }
  EXPECT_EQ(ToUtf8(u"\u00e8\u20ac\U0001F600"), "\xc3\xa8\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST(HostText, MalformedUtf8GivesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"a\x80z", u"a\uFFFDz"},          // stray continuation byte
      {"\xc0\xaf", u"\uFFFD\uFFFD"},    // lead that never starts a sequence, then a stray
      {"\xe0\x80\xaf", u"\uFFFD"},      // overlong three-byte form
      {"\xed\xa0\x80", u"\uFFFD"},      // a surrogate code point
      {"\xf4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
      {"\xe2\x82", u"\uFFFD"},          // cut at the end
      {"\xe2\x82z", u"\uFFFDz"},        // cut by an ASCII byte, which is kept
      {"\xff", u"\uFFFD"},
  };
  for (const Case& c : cases) EXPECT_EQ(FromUtf8(c.utf8), c.utf16) << c.utf8;
}

TEST(HostText, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(ToUtf8(u"\xD800x"), "\xef\xbf\xbdx");
  EXPECT_EQ(ToUtf8(u"x\xDC00"), "x\xef\xbf\xbd");
}

TEST(HostText, Latin1KeepsTheLowByte) {
  EXPECT_EQ(ToLatin1(u"\u00e8\u20ac"), "\xe8\xac");
  EXPECT_EQ(FromLatin1("\xe8\xac"), u"\u00e8\u00ac");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(ToLatin1(FromLatin1(all)), all);
}

}  // namespace
}  // namespace korva::host
