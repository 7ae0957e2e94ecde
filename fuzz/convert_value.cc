// Fuzz target: one value converted between two field types, convertValue with arbitrary
// DataPointers over bounded areas.
//
// Input (little-endian): source type word, destination type word, source size, destination size
// (16 bits each), a flags byte, then the source bytes (repeated or cut to the source size). The
// type words pick a known value type most of the time; sizes run from 0 to 1,099, and 0xffff
// means -1. Each area is a heap block of exactly its size, so a read or write past it is seen.
// Checked: the result is kValueRefused or not negative; a refused conversion writes nothing;
// the source is never written; and two round trips hold: an integer of up to 200 bytes through
// text, and a well-formed decimal through text, come back as the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "values/convert.h"
#include "values/status.h"

namespace {

using korva::DataPointer;

[[noreturn]] void Fail(const char* what, long a, long b) {
  std::fprintf(stderr, "%s: %ld / %ld\n", what, a, b);
  std::abort();
}

constexpr uint16_t kCodes[] = {korva::kValueText,
                               korva::kValueInteger,
                               korva::kValueDate,
                               korva::kValueTime,
                               korva::kValueRestrictedText,
                               korva::kValueRestrictedInteger,
                               korva::kValueDecimal,
                               1,
                               12};

uint16_t TypeWord(uint16_t raw) {
  if ((raw & 0x2000) != 0) return raw;  // any word at all
  return static_cast<uint16_t>((raw & 0xC000) | kCodes[(raw & 0x1FFF) % 9]);
}

int32_t Size(uint16_t raw) {
  return raw == 0xffff ? -1 : raw % 1100;
}

uint8_t* AddressOf(std::vector<uint8_t>& area, bool null_when_empty) {
  return area.empty() && null_when_empty ? nullptr : area.data();
}

// An integer of `width` bytes through a 600-byte text and back.
void IntegerRoundTrip(const uint8_t* bytes, int32_t width) {
  std::vector<uint8_t> value(bytes, bytes + width);
  std::vector<uint8_t> text(600);
  std::vector<uint8_t> back(static_cast<size_t>(width));
  DataPointer from{value.data(), width, korva::kValueInteger, 0};
  DataPointer as_text{text.data(), 600, korva::kValueText, 0};
  const int32_t n = korva::convertValue(&from, &as_text);
  if (n <= 0 || n > 600) Fail("integer to text", n, width);
  DataPointer to{back.data(), width, korva::kValueInteger, 0};
  if (korva::convertValue(&as_text, &to) != width) Fail("text to integer", width, 0);
  if (back != value) Fail("an integer through text comes back changed", width, 0);
}

// A decimal of `size` bytes (2 ... 24) with no unused bits and no negative zero, through text.
void DecimalRoundTrip(const uint8_t* bytes, int32_t size) {
  std::vector<uint8_t> value(bytes, bytes + size);
  value[0] &= 0x8F;
  bool zero = true;
  for (int32_t i = 1; i < size; ++i) zero = zero && value[i] == 0;
  if (zero) value[0] &= 0x0F;
  std::vector<uint8_t> text(600);
  std::vector<uint8_t> back(static_cast<size_t>(size));
  DataPointer from{value.data(), size, korva::kValueDecimal, 0};
  DataPointer as_text{text.data(), 600, korva::kValueText, 0};
  const int32_t n = korva::convertValue(&from, &as_text);
  if (n <= 0 || n > 600) Fail("decimal to text", n, size);
  DataPointer to{back.data(), size, korva::kValueDecimal, 0};
  if (korva::convertValue(&as_text, &to) != size) Fail("text to decimal", size, 0);
  if (back != value) Fail("a decimal through text comes back changed", size, value[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  auto word = [&](size_t at) { return static_cast<uint16_t>(data[at] | (data[at + 1] << 8)); };
  const uint16_t src_type = TypeWord(word(0));
  const uint16_t dst_type = TypeWord(word(2));
  const int32_t src_size = Size(word(4));
  const int32_t dst_size = Size(word(6));
  const uint8_t flags = data[8];
  const uint8_t* bytes = data + 9;
  const size_t count = size - 9;

  std::vector<uint8_t> src(static_cast<size_t>(src_size < 0 ? 0 : src_size));
  for (size_t i = 0; i < src.size(); ++i) src[i] = count == 0 ? 0 : bytes[i % count];
  std::vector<uint8_t> dst(static_cast<size_t>(dst_size < 0 ? 0 : dst_size));
  for (size_t i = 0; i < dst.size(); ++i) dst[i] = static_cast<uint8_t>(0xA5 ^ i);
  const std::vector<uint8_t> src_before = src;
  const std::vector<uint8_t> dst_before = dst;

  DataPointer dps{AddressOf(src, flags & 1), src_size, src_type, 0};
  DataPointer dpd{AddressOf(dst, flags & 2), dst_size, dst_type, 0};
  const int32_t result = korva::convertValue(&dps, &dpd);
  if (result < 0 && result != korva::kValueRefused) Fail("a negative result", result, 0);
  if (result == korva::kValueRefused && dst != dst_before)
    Fail("a refusal wrote", src_type, dst_type);
  if (src != src_before) Fail("the source was written", src_type, dst_type);

  if (count >= 1) {
    const int32_t width = static_cast<int32_t>(1 + bytes[0] % 200);
    if (count >= static_cast<size_t>(width) + 1) IntegerRoundTrip(bytes + 1, width);
    const int32_t decimal = static_cast<int32_t>(2 + bytes[0] % 23);
    if (count >= static_cast<size_t>(decimal) + 1) DecimalRoundTrip(bytes + 1, decimal);
  }
  return 0;
}
