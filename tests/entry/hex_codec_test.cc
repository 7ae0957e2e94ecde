#include "entry/hex_codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "entry/marshal.h"

namespace korva {
namespace {

// HexDecode and HexEncode as their rules state them, one step at a time: the reference the fast
// paths must match, capacity cuts and the lone last digit included.
int32_t ReferenceDecode(uint8_t* destination, int32_t capacity, const char* digits,
                        int32_t digit_count) {
  int32_t written = 0;
  for (int32_t used = 0; used < digit_count && written < capacity; used += 2) {
    char high = digits[used];
    char low = used + 1 < digit_count ? digits[used + 1] : '\0';
    destination[written++] = static_cast<uint8_t>(16 * HexDigitValue(high) + HexDigitValue(low));
  }
  return written;
}

int32_t ReferenceEncode(char* destination, int32_t capacity, const uint8_t* bytes,
                        int32_t count) {
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (written >= capacity) break;
    destination[written++] = HexDigitOf(bytes[i] >> 4);
    if (written >= capacity) break;
    destination[written++] = HexDigitOf(bytes[i] & 0x0f);
  }
  return written;
}

// Every pair of characters, zero included: the text (0,0) (0,1) ... (255,255).
std::string AllPairs() {
  std::string text;
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      text += static_cast<char>(high);
      text += static_cast<char>(low);
    }
  }
  return text;
}

// Random characters, half of them from the digit alphabet of both cases, so that digits, letters
// and every other character meet in all positions of a vector.
std::string RandomDigits(std::mt19937& random, size_t n) {
  static const char kAlphabet[] = "0123456789abcdefABCDEF";
  std::string text(n, '\0');
  for (char& c : text) {
    uint32_t r = random();
    c = (r & 1) ? kAlphabet[(r >> 1) % 22] : static_cast<char>(r >> 8);
  }
  return text;
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(HexKernels, PortableKernelsFollowTheDigitRule) {
  const HexKernels& portable = RunnableHexKernels().front();
  ASSERT_STREQ(portable.name, "portable");

  const std::string text = AllPairs();
  std::vector<uint8_t> bytes(65536);
  portable.decode(bytes.data(), text.data(), bytes.size());
  for (int high = 0; high < 256; ++high) {
    for (int low = 0; low < 256; ++low) {
      auto value = [](int c) { return c >= '0' && c <= '9' ? c - 48 : c - 87; };
      uint8_t expected = static_cast<uint8_t>((16 * value(high) + value(low)) & 0xff);
      ASSERT_EQ(bytes[high * 256 + low], expected) << "pair " << high << " " << low;
    }
  }

  std::vector<uint8_t> all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<uint8_t>(b);
  std::string digits(512, '#');
  portable.encode(digits.data(), all.data(), all.size());
  for (int b = 0; b < 256; ++b) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02x", b);
    ASSERT_EQ(digits.substr(2 * b, 2), expected) << "byte " << b;
  }
}

TEST(HexKernels, TheActiveKernelsAreTheLastRunnable) {
  std::span<const HexKernels> kernels = RunnableHexKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(&ActiveHexKernels(), &kernels.back());
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2, so the fast path is never the portable one there.
  EXPECT_GE(kernels.size(), 2u);
#endif
}

TEST(HexKernels, EveryKernelDecodesAllPairsAtEveryAlignment) {
  const std::string text = AllPairs();
  std::vector<uint8_t> expected(65536);
  RunnableHexKernels().front().decode(expected.data(), text.data(), expected.size());
  for (const HexKernels& kernels : RunnableHexKernels()) {
    SCOPED_TRACE(kernels.name);
    // Source and destination each shifted by 0 ... 33 bytes against a 32-byte boundary.
    std::vector<char> source(text.size() + 64);
    std::vector<uint8_t> destination(expected.size() + 64);
    for (size_t shift = 0; shift < 34; ++shift) {
      std::copy(text.begin(), text.end(), source.begin() + shift);
      kernels.decode(destination.data(), source.data() + shift, expected.size());
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()))
          << "source shifted by " << shift;
      kernels.decode(destination.data() + shift, text.data(), expected.size());
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin() + shift))
          << "destination shifted by " << shift;
    }
  }
}

TEST(HexKernels, EveryKernelEncodesAllBytesAtEveryAlignment) {
  std::vector<uint8_t> bytes(4096);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + i / 256);
  std::string expected(2 * bytes.size(), '#');
  RunnableHexKernels().front().encode(expected.data(), bytes.data(), bytes.size());
  for (const HexKernels& kernels : RunnableHexKernels()) {
    SCOPED_TRACE(kernels.name);
    std::vector<uint8_t> source(bytes.size() + 64);
    std::string destination(expected.size() + 64, '#');
    for (size_t shift = 0; shift < 34; ++shift) {
      std::copy(bytes.begin(), bytes.end(), source.begin() + shift);
      kernels.encode(destination.data(), source.data() + shift, bytes.size());
      ASSERT_EQ(destination.substr(0, expected.size()), expected) << "source shifted by " << shift;
      kernels.encode(destination.data() + shift, bytes.data(), bytes.size());
      ASSERT_EQ(destination.substr(shift, expected.size()), expected)
          << "destination shifted by " << shift;
    }
  }
}

// Every length 0 ... 300 in buffers of exactly that size (a read or write past them is caught by
// the address sanitizer), with a sentinel behind the destination's part that must stay.
TEST(HexKernels, EveryKernelMatchesThePortableOnEveryLength) {
  std::mt19937 random(20240611);
  const HexKernels& portable = RunnableHexKernels().front();
  for (size_t n = 0; n <= 300; ++n) {
    const std::string text = RandomDigits(random, 2 * n);
    const std::vector<uint8_t> bytes = RandomBytes(random, n);
    std::vector<uint8_t> decoded(n);
    std::string encoded(2 * n, '#');
    portable.decode(decoded.data(), text.data(), n);
    portable.encode(encoded.data(), bytes.data(), n);
    for (const HexKernels& kernels : RunnableHexKernels()) {
      SCOPED_TRACE(kernels.name);
      std::vector<char> source(text.begin(), text.end());
      std::vector<uint8_t> out(n + 1, 0xa5);
      kernels.decode(out.data(), source.data(), n);
      ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), out.begin())) << "decode, " << n;
      ASSERT_EQ(out[n], 0xa5) << "decode wrote past " << n << " bytes";

      std::vector<uint8_t> input(bytes);
      std::string digits(2 * n + 1, '#');
      kernels.encode(digits.data(), input.data(), n);
      ASSERT_EQ(digits.substr(0, 2 * n), encoded) << "encode, " << n;
      ASSERT_EQ(digits[2 * n], '#') << "encode wrote past " << 2 * n << " digits";
    }
  }
}

// HexDecode and HexEncode on the fast path against the step-by-step rules: every digit count and
// byte count 0 ... 300 with capacities below, at and above what the input needs, odd ones among
// them, and the negative and zero capacities.
TEST(HexCodec, CapacityCutsAndLoneDigitsMatchTheStepByStepRules) {
  std::mt19937 random(7);
  for (int32_t n = 0; n <= 300; ++n) {
    const std::string text = RandomDigits(random, static_cast<size_t>(n));
    const std::vector<uint8_t> bytes = RandomBytes(random, static_cast<size_t>(n));
    std::vector<int32_t> capacities = {-1, 0, 1, 2, 3, n / 2, n / 2 + 1, n, n + 1, 2 * n - 1,
                                       2 * n, 2 * n + 1, 1000};
    for (int32_t c = 5; c < 2 * n + 3; c += 14) capacities.push_back(c);
    for (int32_t capacity : capacities) {
      std::vector<uint8_t> expected_bytes(320, 0xa5);
      std::vector<uint8_t> out_bytes(320, 0xa5);
      int32_t expected = ReferenceDecode(expected_bytes.data(), capacity, text.data(), n);
      int32_t room = capacity;
      int32_t got = HexDecode(out_bytes.data(), &room, text.data(), n);
      ASSERT_EQ(got, expected) << "decode " << n << " digits, capacity " << capacity;
      ASSERT_EQ(room, expected);
      ASSERT_EQ(out_bytes, expected_bytes) << "decode " << n << " digits, capacity " << capacity;

      std::string expected_digits(640, '#');
      std::string out_digits(640, '#');
      expected = ReferenceEncode(expected_digits.data(), capacity, bytes.data(), n);
      room = capacity;
      got = HexEncode(out_digits.data(), &room, bytes.data(), n);
      ASSERT_EQ(got, expected) << "encode " << n << " bytes, capacity " << capacity;
      ASSERT_EQ(room, expected);
      ASSERT_EQ(out_digits, expected_digits) << "encode " << n << " bytes, capacity " << capacity;
    }
  }
}

}  // namespace
}  // namespace korva
