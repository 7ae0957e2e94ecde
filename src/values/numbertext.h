// The layout of a number text in a caller's text area, shared by the integer and decimal texts.
// Internal to the value conversion layer.
#pragma once

#include <cstdint>

namespace korva {

// Writes a number text into `out` of `capacity` bytes (room for capacity - 1 characters and a
// terminating zero). `digits` holds `count` characters, most significant first (for a decimal,
// the separator among them).
//  - negative: '-' first; with capacity 1 the whole text is the single character '*' (no room
//    for a terminator) and the result is 1.
//  - when the characters do not fit after the sign, the places after the sign are filled with '*'
//    up to capacity - 1 characters.
//  - capacity 0 or less: nothing is written.
// Returns the length the full text has (sign included), whatever was written.
int32_t WriteNumberText(bool negative, const char* digits, int32_t count, char* out,
                        int32_t capacity);

}  // namespace korva
