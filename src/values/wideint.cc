/*
 * Converts between decimal text and little-endian two's-complement integers. Reading builds the
 * magnitude in the output by multiplying by ten and adding each digit, then negates it. Writing
 * divides the magnitude by ten in a local copy, leaving the caller's value intact, and reverses
 * the digits, which come out lowest first.
 */
#include "values/wideint.h"

#include <cstring>

#include "values/numbertext.h"
#include "values/status.h"

namespace korva {

bool WideIsNegative(const uint8_t* value, int32_t width) {
  return width > 0 && (value[width - 1] & 0x80) != 0;
}

bool WideIsZero(const uint8_t* value, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    if (value[i] != 0) return false;
  }
  return true;
}

void WideNegate(uint8_t* value, int32_t width) {
  uint32_t carry = 1;
  for (int32_t i = 0; i < width; ++i) {
    // The cast drops the high bits that ~ sets on the promoted int; they would spoil the carry.
    const uint32_t x = static_cast<uint8_t>(~value[i]) + carry;
    value[i] = static_cast<uint8_t>(x);
    carry = x >> 8;
  }
}

uint32_t WideMul10Add(uint8_t* value, int32_t width, uint32_t digit) {
  uint32_t carry = digit;
  for (int32_t i = 0; i < width; ++i) {
    // At most 255 * 10 + 15 = 2565, so the next carry is at most 10.
    const uint32_t x = value[i] * 10u + carry;
    value[i] = static_cast<uint8_t>(x);
    carry = x >> 8;
  }
  return carry;
}

uint32_t WideDiv10(uint8_t* value, int32_t width) {
  uint32_t remainder = 0;
  // Long division from the top byte: a remainder of at most 9 keeps each quotient within a byte.
  for (int32_t i = width - 1; i >= 0; --i) {
    const uint32_t x = (remainder << 8) | value[i];
    value[i] = static_cast<uint8_t>(x / 10);
    remainder = x % 10;
  }
  return remainder;
}

void TextToWide(int32_t width, const char* text, int32_t length, uint8_t* out) {
  if (width <= 0) return;
  std::memset(out, 0, static_cast<size_t>(width));
  if (length <= 0) return;
  int32_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) i = 1;
  for (; i < length; ++i) {
    WideMul10Add(out, width, static_cast<uint8_t>(text[i]) & 0x0Fu);
  }
  // Negating last lets "-128" fit width 1: 0x80 negates to itself.
  if (negative) WideNegate(out, width);
}

int32_t WideToText(int32_t width, const uint8_t* value, char* out, int32_t capacity) {
  if (width < 0) width = 0;
  // Drop the top bytes that only repeat the sign: they add no digits.
  int32_t significant = width;
  while (significant > 1) {
    const uint8_t top = value[significant - 1];
    // 255 as FF 00 must keep its 00, or it would read as -1.
    const bool below_negative = (value[significant - 2] & 0x80) != 0;
    if (!((top == 0x00 && !below_negative) || (top == 0xFF && below_negative))) break;
    --significant;
  }
  // Must precede the copy, since work has a fixed size.
  if (significant > kWideTextMaxWidth) return kValueRefused;

  uint8_t work[kWideTextMaxWidth];
  if (significant > 0) std::memcpy(work, value, static_cast<size_t>(significant));
  const bool negative = WideIsNegative(work, significant);
  // The absolute value, read as unsigned (the most negative value stays its own magnitude).
  if (negative) WideNegate(work, significant);

  // 2.41 digits per byte at most: 617 for 256 bytes.
  char digits[kWideTextMaxWidth * 5 / 2 + 2];
  int32_t count = 0;
  // Runs once even for zero or width 0, giving the digit 0.
  do {
    digits[count++] = static_cast<char>('0' + WideDiv10(work, significant));
  } while (!WideIsZero(work, significant));
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    const char c = digits[i];
    digits[i] = digits[j];
    digits[j] = c;
  }
  return WriteNumberText(negative, digits, count, out, capacity);
}

}  // namespace korva
