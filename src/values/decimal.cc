/*
 * Turns scaled decimals into text and wide integers and back, keeping sign and scale in byte 0
 * apart from the unsigned magnitude. Text and integer output first load the decimal into a fixed
 * work area, so the repeated divisions by ten leave the caller's bytes alone. Differences in width
 * are settled by the extending copies, which cut or fill the magnitude.
 */
#include "values/decimal.h"

#include <cstring>

#include "values/intcopy.h"
#include "values/numbertext.h"
#include "values/state.h"
#include "values/wideint.h"

namespace korva {
namespace {

// Byte 0 and the magnitude of a decimal in a work area.
uint8_t LoadDecimal(const uint8_t* decimal, int32_t size, uint8_t work[kDecimalWorkBytes]) {
  // A decimal of size 0 has no byte 0 to read, so it loads as zero with scale 0.
  if (size < 1) {
    std::memset(work, 0, kDecimalWorkBytes);
    return 0;
  }
  ZeroExtendCopy(decimal + 1, size - 1, work, kDecimalWorkBytes);
  return decimal[0];
}

}  // namespace

void TextToDecimal(int32_t size, const char* text, int32_t length, uint8_t* out) {
  uint8_t magnitude[kDecimalWorkBytes] = {};
  const char separator = SettingChar(kSettingDecimalSeparator);
  bool negative = false;
  bool after_point = false;
  uint32_t decimals = 0;
  int32_t i = 0;
  if (length > 0 && text[0] == '-') {
    negative = true;
    i = 1;
  }
  for (; i < length; ++i) {
    const char c = text[i];
    if (c == separator || c == '.') {
      after_point = true;
      decimals = 0;
      continue;
    }
    WideMul10Add(magnitude, kDecimalWorkBytes, static_cast<uint8_t>(c) & 0x0Fu);
    if (after_point) ++decimals;
  }
  if (size < 1) return;
  // "-12.5" leaves magnitude 125 and one decimal, so byte 0 becomes 0x81.
  out[0] = static_cast<uint8_t>((negative ? kDecimalSignBit : 0) | (decimals & kDecimalScaleMask));
  ZeroExtendCopy(magnitude, kDecimalWorkBytes, out + 1, size - 1);
}

int32_t DecimalToText(int32_t size, const uint8_t* decimal, char* out, int32_t capacity) {
  uint8_t work[kDecimalWorkBytes];
  const uint8_t head = LoadDecimal(decimal, size, work);
  const int32_t scale = head & kDecimalScaleMask;
  // The zero test must precede the digit loops, whose divisions use up the work area.
  const bool negative = (head & kDecimalSignBit) != 0 && !WideIsZero(work, kDecimalWorkBytes);

  // Least significant first: s decimals, the separator, then at least one integer digit.
  // 24 bytes hold at most 58 digits; with up to 15 decimals and the separator this fits.
  char text[kDecimalWorkBytes * 5 / 2 + kDecimalScaleMask + 4];
  int32_t count = 0;
  if (scale > 0) {
    for (int32_t i = 0; i < scale; ++i) {
      text[count++] = static_cast<char>('0' + WideDiv10(work, kDecimalWorkBytes));
    }
    text[count++] = SettingChar(kSettingDecimalSeparator);
  }
  // Running at least once supplies the integer digit: magnitude 5 with scale 2 collects "50,0",
  // reversed below to "0,05".
  do {
    text[count++] = static_cast<char>('0' + WideDiv10(work, kDecimalWorkBytes));
  } while (!WideIsZero(work, kDecimalWorkBytes));
  for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
    const char c = text[i];
    text[i] = text[j];
    text[j] = c;
  }
  return WriteNumberText(negative, text, count, out, capacity);
}

void DecimalToWide(const uint8_t* decimal, int32_t size, uint8_t* out, int32_t out_size) {
  uint8_t work[kDecimalWorkBytes];
  const uint8_t head = LoadDecimal(decimal, size, work);
  // Scaling precedes negation because the magnitude is divided as unsigned: 199 with scale 2 and
  // the sign bit gives 1, then -1.
  for (int32_t i = 0; i < (head & kDecimalScaleMask); ++i) WideDiv10(work, kDecimalWorkBytes);
  if ((head & kDecimalSignBit) != 0) WideNegate(work, kDecimalWorkBytes);
  SignExtendCopy(work, kDecimalWorkBytes, out, out_size);
}

void WideToDecimal(const uint8_t* integer, int32_t size, uint8_t* out, int32_t out_size) {
  if (out_size < 1) return;
  const bool negative = WideIsNegative(integer, size);
  SignExtendCopy(integer, size, out + 1, out_size - 1);
  // For a 3-byte decimal, the one-byte integer 0xFF extends to FF FF and negates to 01 00.
  if (negative) WideNegate(out + 1, out_size - 1);
  out[0] = negative ? kDecimalSignBit : 0;
}

void CopyDecimal(const uint8_t* decimal, int32_t size, uint8_t* out, int32_t out_size) {
  if (out_size < 1) return;
  out[0] = size >= 1 ? decimal[0] : 0;
  // Size 0 passes a length of -1, which the copy counts as empty, so the magnitude becomes zero.
  ZeroExtendCopy(size >= 1 ? decimal + 1 : decimal, size - 1, out + 1, out_size - 1);
}

}  // namespace korva
