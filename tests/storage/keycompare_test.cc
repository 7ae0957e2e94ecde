// The nine key comparison rules.
#include "storage/keycompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace korva {
namespace {

// Reduces a comparison result to -1, 0 or 1, so the table can hold plain signs while a comparison
// function may return any magnitude. The negation in the reversed check is then applied to the
// table's sign and never to a raw result.
int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// A key as the index stores it: string keys get their length byte.
std::vector<uint8_t> Key(int type, const std::string& text) {
  // For a string type, "abc" becomes the four bytes 3, 'a', 'b', 'c', and the empty key becomes a
  // single 0 byte. The length has to fit in one byte, so texts must stay at 255 characters or
  // fewer; 256 would be stored as 0.
  std::vector<uint8_t> key;
  if (KeyIsString(type)) key.push_back(static_cast<uint8_t>(text.size()));
  key.insert(key.end(), text.begin(), text.end());
  return key;
}

// One row holds two key texts and the sign expected from comparing a with b. The rows for types 4
// and 5 pass a key_length of 0, because those keys carry their length in their first byte.
struct Case {
  int type;
  int key_length;
  std::string a;
  std::string b;
  int sign;
  const char* why;
};

TEST(KeyCompare, EachRuleOrdersAsDefined) {
  // As a signed char 0x80 is -128 and would sort below 0x7f; as an unsigned byte it is 128 and
  // sorts above. The row using it tells the two readings apart.
  const std::string hi("\x80", 1);
  // In type 7 the year digits 00 to 31 sort after 32 to 99, so the order runs 32 ... 99, 00 ...
  // 31. Tails starting with digits compare those runs as numbers, 123 above 45, and only on a tie
  // look at the rest and then at the run lengths. In type 8 the last row expects 4294967295 below
  // 1, which matches its 32 bits read as the signed value -1.
  const Case cases[] = {
      {0, 3, "abc", "abd", -1, "bytes"},
      {0, 1, hi, "\x7f", 1, "bytes are unsigned"},
      {0, 2, "ab", "ab", 0, "equal bytes"},
      {2, 4, std::string("\x00\x00\x01\x00", 4), std::string("\x00\x00\x00\xff", 4), 1,
       "big-endian numbers"},
      {9, 2, "ba", "ab", 1, "an unknown type compares bytes"},
      {1, 4, "\x3f\x00\x00\x00", std::string("\xbf\x80\x00\x00", 4), -1,
       "top bit clear sorts first"},
      {1, 4, std::string("\xc0\x00\x00\x00", 4), std::string("\xbf\x80\x00\x00", 4), -1,
       "two set keys: the larger bytes first"},
      {1, 4, std::string("\x3f\x00\x00\x00", 4), std::string("\x40\x00\x00\x00", 4), -1,
       "two clear keys: bytes"},
      {6, 4, std::string("\xc0\x00\x00\x00", 4), std::string("\xbf\x80\x00\x00", 4), -1,
       "type 6 as type 1"},
      {3, 3, "ABC", "abd", -1, "case folded bytes"},
      {3, 3, "abc", "ABC", 0, "case folding makes them equal"},
      {3, 1, "Z", "[", 1, "folding is ASCII: Z becomes z, above ["},
      {3, 1, "[", "a", -1, "punctuation is not folded"},
      {4, 0, "abc", "ABC", 1, "string keys keep case"},
      {4, 0, "ab", "abc", -1, "the shorter key is smaller"},
      {4, 0, "", "a", -1, "the empty key is smallest"},
      {4, 0, "abd", "abcd", 1, "bytes over the shorter length decide first"},
      {5, 0, "abc", "ABC", 0, "type 5 folds case"},
      {5, 0, "ab", "ABC", -1, "type 5: shorter is smaller"},
      {5, 0, "B", "a", 1, "type 5 folded bytes"},
      // Coded document keys: 6 prefix characters, 2 year digits, 10-character tail.
      {7, 18, "ABCDEF98XXXXXXXXXX", "abcdeg98XXXXXXXXXX", -1, "prefix with case folding"},
      {7, 18, "AAAAAA05XXXXXXXXXX", "AAAAAA98XXXXXXXXXX", 1, "year 05 sorts after 98"},
      {7, 18, "AAAAAA31XXXXXXXXXX", "AAAAAA32XXXXXXXXXX", 1, "year 31 sorts after 32"},
      {7, 18, "AAAAAA00XXXXXXXXXX", "AAAAAA99XXXXXXXXXX", 1, "year 00 sorts after 99"},
      {7, 18, "AAAAAA50ABCDEFGHIJ", "aaaaaa50abcdefghik", -1, "letter tails fold case"},
      {7, 18, "AAAAAA501XXXXXXXXX", "AAAAAA50AXXXXXXXXX", -1, "a digit against a letter"},
      {7, 18, "AAAAAA50123XXXXXXX", "AAAAAA5045XXXXXXXX", 1, "digit runs compare as numbers"},
      {7, 18, "AAAAAA500000000123", "AAAAAA50123xxxxxxx", 1,
       "equal numbers: more leading zeros is greater"},
      {7, 18, "AAAAAA50123abcxxxx", "AAAAAA50123ABDxxxx", -1,
       "equal numbers: the characters after the runs, folded"},
      {7, 18, "AAAAAA5000123abcde", "AAAAAA50123ABCDEXX", 1,
       "equal rest: the longer run is greater"},
      {7, 18, "abcdef990123456789", "ABCDEF990123456789", 0, "equal keys"},
      {7, 8, "AAAAAA05", "AAAAAA98", 1, "a key of 8 bytes has no tail"},
      {7, 4, "abcd", "ABCE", -1, "a short key compares only its bytes"},
      // Leading numbers.
      {8, 4, "9   ", "10  ", -1, "9 before 10"},
      {8, 4, "007 ", "7   ", -1, "equal numbers: the first key's digits as bytes"},
      {8, 4, "7   ", "007 ", 1, "and the other way round"},
      {8, 4, "12AB", "12CD", 0, "characters after the digits play no part"},
      {8, 4, "AB12", "12AB", 1, "a key without a leading digit compares bytes"},
      {8, 4, "12AB", "1234", -1, "12 before 1234"},
      {8, 10, "4294967295", "1         ", -1, "numbers wrap in 32-bit arithmetic"},
  };
  for (const Case& c : cases) {
    bool plain = false;
    KeyCompareFn fn = KeyCompareFor(c.type, &plain);
    const std::vector<uint8_t> a = Key(c.type, c.a);
    const std::vector<uint8_t> b = Key(c.type, c.b);
    EXPECT_EQ(Sign(fn(a.data(), b.data(), c.key_length)), c.sign)
        << "type " << c.type << ": " << c.why;
    // Swapping the arguments must flip the sign, and equal keys must stay at 0. A rule that
    // favoured its first argument would pass the check above and fail here.
    EXPECT_EQ(Sign(fn(b.data(), a.data(), c.key_length)), -c.sign)
        << "type " << c.type << " reversed: " << c.why;
  }
}

// A rule may be marked plain only if comparing raw bytes gives the same order. Type 2 qualifies
// because its numbers are big-endian: 256 is 00 00 01 00 and sorts above 255, 00 00 00 ff, byte by
// byte. Types 1 and 3 to 8 do not.
TEST(KeyCompare, PlainBytesMayReplaceOnlyTheByteRules) {
  for (int type = 0; type <= 10; ++type) {
    // Starting from true means that a special rule has to clear the flag itself; a value left
    // untouched would fail the check.
    bool plain = true;
    KeyCompareFor(type, &plain);
    const bool want = type == 0 || type == 2 || type > 8;
    EXPECT_EQ(plain, want) << type;
  }
}

TEST(KeyCompare, SignBitRuleOrdersBigEndianFloats) {
  // Gives the float's four bytes with the most significant first. The shifts make the result
  // independent of the host's byte order, and memcpy reads the bits without breaking the aliasing
  // rules.
  auto be = [](float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return std::string{static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                       static_cast<char>(bits >> 8), static_cast<char>(bits)};
  };
  std::vector<float> values = {0.5f, -1.0f, -2.0f};
  KeyCompareFn fn = KeyCompareFor(1, nullptr);
  // std::sort needs a strict order, so only a negative result counts as "before" and equal keys
  // give false.
  std::sort(values.begin(), values.end(), [&](float x, float y) {
    const std::string a = be(x);
    const std::string b = be(y);
    return fn(reinterpret_cast<const uint8_t*>(a.data()),
              reinterpret_cast<const uint8_t*>(b.data()), 4) < 0;
  });
  // The keys are 3f000000 for 0.5, c0000000 for -2 and bf800000 for -1. The clear top bit puts 0.5
  // first, then the larger bytes put -2 ahead of -1, so this is not numeric order across the
  // signs.
  EXPECT_EQ(values, (std::vector<float>{0.5f, -2.0f, -1.0f}));
}

}  // namespace
}  // namespace korva
