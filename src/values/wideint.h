// Wide integers: signed two's-complement integers of any byte width w, stored little-endian in w
// bytes (the sign is bit 7 of the last byte), and their decimal texts. The arithmetic works byte
// by byte with carries, modulo 2^(8w); nothing allocates.
#pragma once

#include <cstdint>

namespace korva {

// The widest value, in significant bytes, that WideToText can write as text (its work area). A
// wider field is fine as long as the bytes above this many are only sign extension.
constexpr int32_t kWideTextMaxWidth = 256;

// Whether the w-byte value is negative (bit 7 of its last byte). Width 0 is not negative.
bool WideIsNegative(const uint8_t* value, int32_t width);
// Whether all w bytes are zero.
bool WideIsZero(const uint8_t* value, int32_t width);
// value = -value (two's complement), modulo 2^(8w).
void WideNegate(uint8_t* value, int32_t width);
// value = value * 10 + digit, modulo 2^(8w). Returns what carried out of the top byte.
// REQUIRES: digit <= 15.
uint32_t WideMul10Add(uint8_t* value, int32_t width, uint32_t digit);
// value = value / 10 with the value taken as unsigned; returns the remainder 0..9.
uint32_t WideDiv10(uint8_t* value, int32_t width);

// Decimal text -> wide integer. Sets the w bytes of `out` to the value of the text, modulo 2^(8w):
// a '-' as first character makes the value negative; every further character counts as a decimal
// digit by its low four bits ('x' is 8, a space is 0): no character is rejected and spaces are not
// skipped. An empty text (length 0 or less) gives zero. Width 0 or less writes nothing.
// REQUIRES: text valid for length bytes, out for width bytes.
void TextToWide(int32_t width, const char* text, int32_t length, uint8_t* out);

// Wide integer -> decimal text in `out` of `capacity` bytes (room for capacity - 1 characters and
// a terminating zero): '-' for a negative value, then the digits without leading zeros (zero is
// the single digit 0).
//  - The digits do not fit: the places after the sign are filled with '*' up to capacity - 1
//    characters (12345 in capacity 4 is "***").
//  - A negative value with capacity 1: the single character '*' and no terminator; result 1.
//  - Capacity 0 or less: nothing is written.
// Returns the length the full text has (5 for 12345 whatever the capacity), or kValueRefused
// (nothing written) when the value has more than kWideTextMaxWidth significant bytes.
// REQUIRES: value valid for width bytes, out for capacity bytes.
int32_t WideToText(int32_t width, const uint8_t* value, char* out, int32_t capacity);

}  // namespace korva
