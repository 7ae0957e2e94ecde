#include "entry/marshal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "entry/host.h"
#include "entry/state.h"
#include "host/hostcore.h"
#include "platform/platform.h"

namespace korva {
namespace {

using host::Value;

std::u16string Repeat(char16_t c, size_t n) {
  return std::u16string(n, c);
}

TEST(UnicodeToNarrow, KeepsLowBytesAndCutsAtCapacity) {
  struct Case {
    const char* what;
    std::u16string source;
    bool null_source;
    int32_t capacity;
    std::string expected;
  };
  const std::u16string three_hundred = Repeat(u'x', 300);
  const Case cases[] = {
      {"U+00E8 U+20AC become E8 AC", u"\u00e8\u20ac", false, 256, "\xe8\xac"},
      {"300 characters into 256 bytes keep 255", three_hundred, false, 256, std::string(255, 'x')},
      {"capacity 3 keeps 2", u"abc", false, 3, "ab"},
      {"capacity 1 keeps nothing", u"abc", false, 1, ""},
      {"no text reads as the empty text", u"", true, 256, ""},
      {"stops at the zero unit", std::u16string(u"ab\0cd", 5), false, 256, "ab"},
  };
  for (const Case& c : cases) {
    char out[512];
    std::memset(out, '#', sizeof out);
    UnicodeToNarrow(
        c.null_source ? nullptr : reinterpret_cast<const KorvaUnichar*>(c.source.data()), out,
        c.capacity);
    EXPECT_EQ(std::string(out), c.expected) << c.what;
  }
}

// The counted narrowing writes what the unit-by-unit one writes, byte for byte up to its zero
// byte, and answers the length a reader of the text sees: over random texts with zero units,
// units whose low byte is zero, lengths around the block size and capacities that cut them.
// Long texts go by blocks of units: a unit whose low byte is zero (the zero unit, U+0100, U+2000)
// at either edge of a block, or just past one, ends the text there; units whose low byte is 1 or
// 0xFF (U+0001, U+01FF) are kept, not taken for zeros.
// Widening by blocks of known bytes: the units of the byte-by-byte loop, a zero byte at or near a
// block's edge ending the text, bytes 0x01 and 0xFF kept; capacities cut anywhere.
TEST(NarrowToUnicodeCounted, WritesWhatNarrowToUnicodeWrites) {
  std::mt19937 random(11);
  for (int round = 0; round < 4000; ++round) {
    const int32_t count = static_cast<int32_t>(random() % 70);
    std::vector<char> bytes(static_cast<size_t>(count) + 1, '\0');
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t r = random() % 48;
      bytes[i] = r == 0 ? '\0' : r == 1 ? '\x01' : r == 2 ? '\xff' : static_cast<char>('A' + r);
    }
    const int32_t capacity = 1 + static_cast<int32_t>(random() % 80);
    KorvaUnichar plain[96], counted[96];
    std::fill(std::begin(plain), std::end(plain), KorvaUnichar{0x2323});
    std::fill(std::begin(counted), std::end(counted), KorvaUnichar{0x2323});
    NarrowToUnicode(bytes.data(), plain, capacity);
    const int32_t length = NarrowToUnicodeCounted(bytes.data(), count, counted, capacity);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " bytes into " +
                 std::to_string(capacity) + " units");
    int32_t written = 0;
    while (written < capacity - 1 && bytes[written] != '\0') ++written;
    ASSERT_EQ(length, written);
    ASSERT_TRUE(std::equal(plain, plain + written + 1, counted));
    ASSERT_EQ(counted[written], 0);
  }
}

TEST(UnicodeToNarrowCounted, EndsAtAZeroLowByteAnywhereInABlock) {
  const KorvaUnichar zeros[] = {0, 0x0100, 0x2000};
  for (int32_t count : {31, 32, 33, 63, 64, 65, 100, 2120}) {
    for (int32_t at : {0, 1, 15, 16, 30, 31, 32, 33, 63, 64, 99, 2119}) {
      if (at >= count) continue;
      for (KorvaUnichar zero : zeros) {
        std::vector<KorvaUnichar> units(static_cast<size_t>(count) + 1, 0);
        for (int32_t i = 0; i < count; ++i) {
          units[i] = i % 3 == 0 ? 0x0001 : i % 3 == 1 ? 0x01ff : static_cast<KorvaUnichar>('a');
        }
        units[at] = zero;
        std::vector<char> narrow(static_cast<size_t>(count) + 8, '#');
        const int32_t length = UnicodeToNarrowCounted(units.data(), count, narrow.data(),
                                                      static_cast<int32_t>(narrow.size()));
        SCOPED_TRACE(std::to_string(count) + " units, unit " + std::to_string(zero) + " at " +
                     std::to_string(at));
        ASSERT_EQ(length, at);
        for (int32_t i = 0; i < at; ++i) {
          ASSERT_EQ(static_cast<unsigned char>(narrow[i]), units[i] & 0xff) << i;
        }
        ASSERT_EQ(narrow[at], '\0');
      }
    }
    // No such unit at all: every unit is kept.
    std::vector<KorvaUnichar> units(static_cast<size_t>(count) + 1, 0x01ff);
    units[count] = 0;
    std::vector<char> narrow(static_cast<size_t>(count) + 8, '#');
    ASSERT_EQ(UnicodeToNarrowCounted(units.data(), count, narrow.data(),
                                     static_cast<int32_t>(narrow.size())),
              count);
    ASSERT_EQ(narrow[count - 1], '\xff');
    ASSERT_EQ(narrow[count], '\0');
  }
}

TEST(UnicodeToNarrowCounted, WritesWhatUnicodeToNarrowWrites) {
  std::mt19937 random(7);
  for (int round = 0; round < 4000; ++round) {
    const int32_t count = static_cast<int32_t>(random() % 80);
    std::vector<KorvaUnichar> units(static_cast<size_t>(count) + 1, 0);
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t r = random() % 64;
      units[i] = r == 0   ? 0
                 : r == 1 ? 0x0100
                 : r == 2 ? 0x20ac
                          : static_cast<KorvaUnichar>('a' + r % 26);
    }
    const int32_t capacity = 1 + static_cast<int32_t>(random() % 90);
    char plain[128], counted[128];
    std::memset(plain, '#', sizeof plain);
    std::memset(counted, '#', sizeof counted);
    UnicodeToNarrow(units.data(), plain, capacity);
    const int32_t length = UnicodeToNarrowCounted(units.data(), count, counted, capacity);
    SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(count) + " units into " +
                 std::to_string(capacity) + " bytes");
    ASSERT_EQ(length, static_cast<int32_t>(std::strlen(plain)));
    // Every byte the unit-by-unit loop wrote, its terminator included.
    int32_t written = 0;
    while (written < capacity - 1 && units[written] != 0) ++written;
    ASSERT_EQ(std::memcmp(plain, counted, static_cast<size_t>(written) + 1), 0);
  }
}

TEST(NarrowToUnicode, WidensWithoutSignAndCutsAtCapacity) {
  KorvaUnichar out[8];
  NarrowToUnicode(
      "\xe8\xff"
      "a",
      out, 8);
  EXPECT_EQ(out[0], 0x00e8);
  EXPECT_EQ(out[1], 0x00ff);
  EXPECT_EQ(out[2], u'a');
  EXPECT_EQ(out[3], 0);

  NarrowToUnicode("abcdef", out, 4);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"abc");

  out[0] = u'z';
  NarrowToUnicode(nullptr, out, 8);
  EXPECT_EQ(out[0], 0);
}

TEST(HexCodec, DecodesPairsByTheirArithmetic) {
  struct Case {
    const char* what;
    std::string digits;
    int32_t digit_count;
    int32_t capacity;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {"lower case", "000aff", 6, 16, {0x00, 0x0a, 0xff}},
      {"capital in the second place is not its hex value", "1B", 2, 16, {0xfb}},
      {"capital in the first place gives the lower-case byte", "B1", 2, 16, {0xb1}},
      {"lower-case pair", "1b", 2, 16, {0x1b}},
      {"a lone last digit pairs with the zero character", "a", 1, 16, {0x49}},
      {"nothing beyond the digit count is read", "12ab", 3, 16, {0x12, 0x49}},
      {"stops when the capacity is full", "0102030405", 10, 2, {0x01, 0x02}},
      {"no digits, no bytes", "", 0, 16, {}},
  };
  for (const Case& c : cases) {
    uint8_t out[16] = {};
    int32_t capacity = c.capacity;
    int32_t n = HexDecode(out, &capacity, c.digits.data(), c.digit_count);
    EXPECT_EQ(n, static_cast<int32_t>(c.expected.size())) << c.what;
    EXPECT_EQ(capacity, n) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected) << c.what;
  }
}

TEST(HexCodec, EncodesLowerCaseAndCutsAfterAHighDigit) {
  const uint8_t bytes[] = {0x00, 0x0a, 0xff, 0xb7};
  struct Case {
    int32_t capacity;
    std::string expected;
  };
  const Case cases[] = {{8, "000affb7"}, {16, "000affb7"}, {3, "000"}, {4, "000a"}, {0, ""}};
  for (const Case& c : cases) {
    char out[16];
    int32_t capacity = c.capacity;
    int32_t n = HexEncode(out, &capacity, bytes, 4);
    EXPECT_EQ(n, capacity);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.expected) << "capacity " << c.capacity;
  }
}

// The record conversions go through the work buffers and real host texts: a probe entry point,
// attached to the host core, runs the test's conversion with the parameters the host built.
std::function<void(const HostParameters&)> g_probe;
void KORVA_STDCALL ProbeEntry(int32_t, void* block, void* data, int32_t* result) {
  if (g_probe) g_probe(HostParameters{static_cast<void**>(block), result, data});
}

class RecordTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Attach(&ProbeEntry);
    HostCallback = &host::HostCore::Callback;
    RecordWorkBuffer = static_cast<uint8_t*>(OsAlloc(kRecordWorkBufferSize));
    HexTextBuffer = static_cast<char*>(OsAlloc(kHexTextBufferSize));
    WideTextBuffer =
        static_cast<KorvaUnichar*>(OsAlloc(kWideTextBufferUnits * sizeof(KorvaUnichar)));
    ASSERT_TRUE(WorkBuffersPresent());
  }
  void TearDown() override {
    g_probe = nullptr;
    OsFree(RecordWorkBuffer);
    OsFree(HexTextBuffer);
    OsFree(WideTextBuffer);
    RecordWorkBuffer = nullptr;
    HexTextBuffer = nullptr;
    WideTextBuffer = nullptr;
    HostCallback = nullptr;
  }

  // Reads the text parameter `text` as a record with `capacity` bytes of room.
  std::vector<uint8_t> Read(const Value& text, int32_t capacity = kRecordWorkBufferSize) {
    std::vector<Value> args = {text};
    int32_t length = -1;
    g_probe = [&](const HostParameters& params) {
      length = capacity;
      ReadRecordParameter(ReadTextParameter(params, 1), RecordWorkBuffer, &length);
    };
    host::CallOutcome outcome = host_.CallSelector(1, args);
    EXPECT_TRUE(outcome.ok());
    EXPECT_GE(length, 0);
    return std::vector<uint8_t>(RecordWorkBuffer, RecordWorkBuffer + std::max(length, 0));
  }

  // Writes `bytes` into a text parameter that held other text; returns the text afterwards.
  std::u16string Write(const std::vector<uint8_t>& bytes) {
    std::vector<Value> args = {Value::Text(u"previous")};
    g_probe = [&](const HostParameters& params) {
      WriteRecordParameter(bytes.data(), static_cast<int32_t>(bytes.size()),
                           ReadTextParameter(params, 1));
    };
    host::CallOutcome outcome = host_.CallSelector(1, args);
    EXPECT_TRUE(outcome.ok());
    return args[0].text;
  }

  host::HostCore host_{"/opt/korva/"};
};

TEST_F(RecordTextTest, BytesRoundTripThroughTheHostText) {
  const std::vector<uint8_t> bytes = {0x00, 0x0a, 0xff};
  std::u16string text = Write(bytes);
  EXPECT_EQ(text, u"000aff");
  EXPECT_EQ(Read(Value::Text(text)), bytes);
}

TEST_F(RecordTextTest, EmptyOrMissingTextIsARecordOfZeroBytes) {
  EXPECT_TRUE(Read(Value::Text(u"")).empty());
  EXPECT_TRUE(Read(Value::NoText()).empty());
  EXPECT_EQ(Write({}), u"");
}

TEST_F(RecordTextTest, LongTextIsReadAsItsFirst102399Digits) {
  // Digits "0123456789abcdef" repeated past the limit; the 102,399th digit is a lone last digit.
  const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string digits;
  for (size_t i = 0; i < 102410; ++i) digits += kDigits[i % 16];
  std::vector<uint8_t> record = Read(Value::Text(digits));
  ASSERT_EQ(record.size(), 51200u);
  for (size_t i = 0; i < 51199; ++i) {
    uint8_t expected = static_cast<uint8_t>(((2 * i) % 16) * 16 + (2 * i + 1) % 16);
    ASSERT_EQ(record[i], expected) << "byte " << i;
  }
  // Digit 102,398 (from 0) is kDigits[102398 % 16] = 'e', paired with the terminating zero.
  EXPECT_EQ(record[51199], static_cast<uint8_t>(16 * 14 - 87));
}

TEST_F(RecordTextTest, CapacityGivenByTheCallerBoundsTheRecord) {
  EXPECT_EQ(Read(Value::Text(u"0102030405"), 2), (std::vector<uint8_t>{0x01, 0x02}));
}

TEST_F(RecordTextTest, LargeRecordIsReturnedAs102399Digits) {
  std::vector<uint8_t> bytes(60000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  std::u16string digits = Write(bytes);
  ASSERT_EQ(digits.size(), 102399u);
  const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < 51199; ++i) {
    ASSERT_EQ(digits[2 * i], kDigits[bytes[i] >> 4]) << "byte " << i;
    ASSERT_EQ(digits[2 * i + 1], kDigits[bytes[i] & 15]) << "byte " << i;
  }
  EXPECT_EQ(digits[102398], kDigits[bytes[51199] >> 4]);
}

TEST_F(RecordTextTest, UpperCaseSecondDigitsDoNotReadBackAsTheLowerCaseBytes) {
  std::vector<uint8_t> lower = Read(Value::Text(u"1b2c3d"));
  std::vector<uint8_t> upper = Read(Value::Text(u"1B2C3D"));
  EXPECT_EQ(lower, (std::vector<uint8_t>{0x1b, 0x2c, 0x3d}));
  EXPECT_NE(upper, lower);
  // 16 * 1 + (66 - 87), 16 * 2 + (67 - 87), 16 * 3 + (68 - 87), modulo 256.
  EXPECT_EQ(upper, (std::vector<uint8_t>{0xfb, 0x0c, 0x1d}));
}

}  // namespace
}  // namespace korva
