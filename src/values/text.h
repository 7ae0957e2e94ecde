// Small routines on 8-bit texts held as (address, length): the padded text copy of fields, space
// trims, separator insertion and the digits -> 32-bit number reading. Nothing allocates.
#pragma once

#include <cstdint>

namespace korva {

// Text copy into a field: copies min(src_length, dst_size) bytes and fills the rest of the
// destination with spaces (0x20), so the text is left-aligned and cut on the right. No terminator
// is written. Lengths of 0 or less count as 0.
// REQUIRES: src valid for src_length bytes, dst for dst_size bytes (they may overlap).
void TextCopy(const char* src, int32_t src_length, char* dst, int32_t dst_size);

// The number of leading spaces (only the character 0x20) of the text.
int32_t LeadingSpaces(const char* text, int32_t length);
// The length of the text without its trailing spaces (only 0x20).
int32_t TrailingSpacesTrimmed(const char* text, int32_t length);

// Inserts `separator` after every `group` characters counted from the right end, never before the
// first character: "311299" with group 2 becomes "31/12/99", a 5-character text 7 characters.
// Returns the new length n + (n - 1) / group (0 for an empty text). A group of 0 or less changes
// nothing. No terminator is written.
// REQUIRES: text valid for the new length.
int32_t InsertSeparators(char* text, int32_t length, int32_t group, char separator);

// Digits -> 32-bit number: an optional leading '-', then every further character adds its low four
// bits as a decimal digit ("1a" is 11), modulo 2^32. A negative length reads up to the terminating
// zero.
// REQUIRES: text valid for length bytes, or zero-terminated when length < 0.
int32_t DigitsToInt32(const char* text, int32_t length);

}  // namespace korva
