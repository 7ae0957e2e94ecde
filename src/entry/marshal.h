// Parameter marshalling: the conversions between the host's values (UTF-16 texts, record texts)
// and the plug-in's (8-bit texts ended by a zero byte, records as raw bytes).
//
// 8-bit text: one byte per character. From the host each UTF-16 unit keeps its low 8 bits (units
// up to U+00FF become the byte of the same value; U+20AC becomes 0xAC); to the host each byte is
// widened without sign to the unit of the same value.
//
// Record text: the record's bytes in order, each as two hexadecimal digits, high half first, in
// lower case (0-9, a-f); no prefix, separator, length or checksum. An empty text is a record of
// zero bytes. Limits, fixed by the work buffers:
//
//   ITEM                                         LIMIT
//   record text accepted from the host           102,399 digits; further characters are ignored
//   record bytes decoded from one record text    51,199 whole bytes, and a half byte from the
//                                                102,399th digit
//   record text returned to the host             102,399 digits
//   8-bit text read into a buffer of N bytes     N - 1 characters
//   text returned to the host from N bytes       N - 1 characters
//
// Nothing here allocates: records go through the work buffers (entry/state.h), other texts through
// the caller's fixed buffers. Input beyond a capacity is dropped without notice.
#pragma once

#include <cstdint>

#include "entry/host.h"
#include "korva/host_abi.h"

namespace korva {

constexpr int32_t kRecordTextMaxDigits = 102399;
constexpr int32_t kRecordTextMaxWholeBytes = 51199;

// Writes the units of `source` (ended by a zero unit; nullptr reads as the empty text) into
// `destination` as 8-bit text: at most capacity - 1 characters, each a unit's low 8 bits, and a
// terminating zero byte, so the destination is always a valid 8-bit text.
// REQUIRES: capacity >= 1 (with less nothing is written).
void UnicodeToNarrow(const KorvaUnichar* source, char* destination, int32_t capacity);

// UnicodeToNarrow for a text that holds `count` units before its zero unit, as the host's text
// record says (0 or less: not known); writes the same bytes, faster for long texts. Returns the
// length of the 8-bit text written (the bytes before its first zero byte: a unit whose low byte is
// zero ends it early, as for any reader of the text).
// REQUIRES: `source` holds at least `count` units (the host's length is not beyond its text).
int32_t UnicodeToNarrowCounted(const KorvaUnichar* source, int32_t count, char* destination,
                               int32_t capacity);

// Widens the 8-bit text `source` (nullptr reads as the empty text) into `destination`: at most
// capacity - 1 units and a terminating zero unit.
// REQUIRES: capacity >= 1 (with less nothing is written).
void NarrowToUnicode(const char* source, KorvaUnichar* destination, int32_t capacity);

// NarrowToUnicode for a text whose first `count` bytes are known to be readable (0 or less: not
// known); writes the same units, faster for long texts. Returns the number of units written before
// the terminating zero unit.
// REQUIRES: `source` holds at least `count` readable bytes.
int32_t NarrowToUnicodeCounted(const char* source, int32_t count, KorvaUnichar* destination,
                               int32_t capacity);

// Reads text parameter n of a command (nullptr or no text: the empty text) into `buffer` of
// `capacity` bytes with UnicodeToNarrow: at most capacity - 1 characters and a zero byte.
// REQUIRES: capacity >= 1.
void ReadTextParameterInto(const HostParameters& params, int32_t n, char* buffer, int32_t capacity);

// Decodes `digit_count` characters of `digits` two at a time into `destination`, stopping when
// the digits are used up or *capacity bytes are written; *capacity becomes the number of bytes
// written, which is also returned. A character's value is its code minus 48 for 0-9 and its code
// minus 87 otherwise (no other check: a capital letter in the second place of a pair does not give
// its hexadecimal value, "1B" decodes to 0xFB), and the byte is 16 * first + second, modulo 256.
// A lone last digit is paired with a zero character (value -87), as a text ended by its zero byte
// gives; nothing beyond digit_count characters is read.
int32_t HexDecode(uint8_t* destination, int32_t* capacity, const char* digits, int32_t digit_count);

// Encodes `count` bytes as lower-case digit pairs into `destination`, stopping when *capacity
// digits are written (a cut record ends with the high digit of the first byte that did not fit);
// *capacity becomes the number of digits written, which is also returned. No zero byte is added.
int32_t HexEncode(char* destination, int32_t* capacity, const uint8_t* bytes, int32_t count);

// Decodes a record text given as host units (nullptr or an empty text: a record of zero bytes):
// at most 102,399 digits go through HexTextBuffer and are decoded into `destination`. On entry
// *length is the destination's capacity in bytes, on return the record's length.
// REQUIRES: the work buffers are present (without them *length becomes 0).
void ReadRecordUnits(const KorvaUnichar* units, uint8_t* destination, int32_t* length);

// ReadRecordUnits on the units of the text parameter `text` (nullptr: no text, a record of zero
// bytes).
void ReadRecordParameter(const KorvaText* text, uint8_t* destination, int32_t* length);

// Replaces the units of the text parameter `text` by the record text of `count` bytes: at most
// 102,399 digits, built in HexTextBuffer and widened into WideTextBuffer.
// REQUIRES: the work buffers are present (without them nothing is written).
void WriteRecordParameter(const uint8_t* bytes, int32_t count, KorvaText* text);

}  // namespace korva
