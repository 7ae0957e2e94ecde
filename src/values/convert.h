// Field type conversion: one value converted between any two field types. Field access reads a
// field as text (destination: a text area, type 0) and writes it from text (source: the value
// text, type 0).
//
// Value type codes (bits 0-13 of a field's type word; bit 14 is ignored; bit 15 marks a group):
//
// CODE  VALUE                     STORAGE
// 0     text                      characters, left-aligned, padded with spaces to the field size
// 3     integer                   signed two's-complement little-endian integer of the field size
// 5     date                      unsigned 16-bit day number (calendar.h); day 0 reads as the
//                                 empty text
// 7     time of day               unsigned 32-bit milliseconds since midnight; 0xFFFFFFFF = no time
// 8     restricted text           as 0; converts only into text (0, 8), and only text and
//                                 integers (3) convert into it
// 9     restricted integer        as 3; converts into text (0) and the integer-like codes, not
//                                 into decimals or code 8
// 11    decimal                   sign and scale byte, then the magnitude (decimal.h)
// other not converted
#pragma once

#include <cstdint>

namespace korva {

constexpr uint16_t kTypeGroupBit = 0x8000;
constexpr uint16_t kTypeCodeMask = 0x3FFF;

constexpr uint16_t kValueText = 0;
constexpr uint16_t kValueInteger = 3;
constexpr uint16_t kValueDate = 5;
constexpr uint16_t kValueTime = 7;
constexpr uint16_t kValueRestrictedText = 8;
constexpr uint16_t kValueRestrictedInteger = 9;
constexpr uint16_t kValueDecimal = 11;

// The description of one value.
struct DataPointer {
  void* address;   // first byte of the value
  int32_t size;    // size in bytes (for a field: its element size; for a value text: its length)
  uint16_t type;   // the field's type word: bit 15 group, bits 0-13 the value type code
  uint16_t flags;  // always 0
};

// Converts the value described by `dps` into the one described by `dpd`, never writing outside
// dpd->size bytes. Groups (bit 15 on either side) convert only into a group of the same size, as a
// raw copy. Otherwise, by source code:
//
//  text 0      -> 0, 8: text copy (cut, or padded with spaces)              result: source length
//              -> 3, 9: trimmed decimal text -> integer of the destination size      dest size
//              -> 5: trimmed date text -> day number, copied sign-extending           2
//                 (ddmmyy; dd?mm?yy or ddmmyyyy; dd?mm?yyyy; ? is '-' or '/' at both places)
//              -> 7: trimmed time text -> milliseconds, copied sign-extending         4
//                 (hhmm, hh?mm, hhmmss, hh?mm?ss)
//              -> 11: trimmed text -> decimal, decimals from the text ('.' or ',')     dest size
//  integer 3   -> 0, 8: decimal text                                        text length
//              -> 3, 9: sign-extending copy; 5, 7: zero-extending copy                source size
//              -> 11: decimal with 0 decimals                                         source size
//  date 5      -> 0: dd/mm/yy (ddmmyy below 8 bytes); day 0: all spaces, result 0     8 or 6
//              -> 3, 5, 9: zero-extending copy                                        source size
//              -> 7, 8, 11: refused
//  time 7      -> 0: hh:mm:ss (hhmmss below 8 bytes); 0xFFFFFFFF: spaces, result 0   8 or 6
//              -> 3, 7, 9: zero-extending copy                                        source size
//              -> 5, 8, 11: refused
//  code 8      -> 0, 8: text copy                                           source size
//              -> 3, 5, 7, 9, 11: refused
//  code 9      -> 0: decimal text                                           text length
//              -> 3, 5, 7, 9: sign-extending copy                                     source size
//              -> 8, 11: refused
//  decimal 11  -> 0: decimal text ("-123,45")                                         text length
//              -> 3: integer part, truncated toward zero                              source size
//              -> 11: byte 0 copied, magnitude zero-extended or cut                   source size
//              -> 5, 7, 8, 9: refused
//
// A date is read from the first 2 bytes of its field and a time from the first 4, a shorter field
// zero-extended. A number text longer than the scratch text (an integer of more than 205
// significant bytes) is copied as the scratch holds it, filled with '*', and the result is that
// length (495).
//
// A pair not listed converts nothing: the result is 0 and nothing is written. A refused pair, a
// date or time text that does not parse, or a bad DataPointer (negative size, null address with a
// size) give kValueRefused, and nothing is written. The number and date texts are built in the
// process-wide scratch text (state.h), so conversions must not run on two threads at once.
// REQUIRES: each address valid for its size; source and destination do not overlap.
int32_t convertValue(const DataPointer* dps, const DataPointer* dpd);

}  // namespace korva
