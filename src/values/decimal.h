// Scaled decimals, the value type 11 of record fields.
//
// Layout of a decimal of `size` bytes:
//
// OFFSET  SIZE      DESCRIPTION
// 0       1         bit 7: sign (1 = negative); bits 0-3: number of decimals s; bits 4-6 unused
// 1       size - 1  unsigned little-endian magnitude m
//
// The value is +-m / 10^s. The routines work on the magnitude in a work area of
// kDecimalWorkBytes bytes: a longer magnitude is cut to it (arithmetic modulo 2^192), a shorter
// one zero-extended. A decimal of size 0 reads as 0 and is not written.
#pragma once

#include <cstdint>

namespace korva {

constexpr int32_t kDecimalWorkBytes = 24;
constexpr uint8_t kDecimalSignBit = 0x80;
constexpr uint8_t kDecimalScaleMask = 0x0F;

// Text -> decimal of `size` bytes, the number of decimals taken from the text. A '-' as first
// character sets the sign bit; a ',' (the decimal separator of the settings table) or a '.' marks
// a decimal point and restarts the count of decimals; every other character adds its low four
// bits as a digit. The number of decimals is the count of digits after the last point, mod 16:
// "1.234,56" gives 2 decimals and magnitude 123456. Never fails.
// REQUIRES: text valid for length bytes, out for size bytes.
void TextToDecimal(int32_t size, const char* text, int32_t length, uint8_t* out);

// Decimal -> text in `out` of `capacity` bytes: '-' when negative (not for a zero magnitude), the
// integer digits (at least one), then, when s > 0, the decimal separator ',' and exactly s digits
// ("-123,45", "0,05", "0"). Overflow and capacity rules as WideToText ('*' fill; a negative value
// with capacity 1 is the single '*', result 1). Returns the length the full text has.
// REQUIRES: decimal valid for size bytes, out for capacity bytes.
int32_t DecimalToText(int32_t size, const uint8_t* decimal, char* out, int32_t capacity);

// Decimal -> wide integer: m / 10^s truncated toward zero, negated when the sign bit is set, then
// copied sign-extending into the out_size bytes of `out`.
// REQUIRES: decimal valid for size bytes, out for out_size bytes.
void DecimalToWide(const uint8_t* decimal, int32_t size, uint8_t* out, int32_t out_size);

// Wide integer -> decimal with 0 decimals: the integer copied sign-extending into the magnitude
// bytes 1 ... out_size - 1 and negated there when it was negative (giving the absolute value);
// byte 0 = the sign bit.
// REQUIRES: integer valid for size bytes, out for out_size bytes.
void WideToDecimal(const uint8_t* integer, int32_t size, uint8_t* out, int32_t out_size);

// Decimal -> decimal: byte 0 copied, the magnitude copied zero-extending (or cut) into out_size - 1
// bytes.
// REQUIRES: decimal valid for size bytes, out for out_size bytes.
void CopyDecimal(const uint8_t* decimal, int32_t size, uint8_t* out, int32_t out_size);

}  // namespace korva
