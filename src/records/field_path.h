// Field paths: the texts by which the host names a field. A path is made of four-character names
// joined by '.', each optionally followed by a 1-based index in brackets (ABCD[3].EFGH); a
// four-digit element (0003) names a descriptor by its position in its level instead of by name.
//
// Parsed, a path is a FieldPath: a count and up to 8 elements (the parser produces at most 7),
// each an unsigned 32-bit value:
//   - a name: the four characters packed big-endian, always >= 0x1000000 (its first character is
//     not a digit);
//   - a position: a number below 0x1000000, from a four-digit element;
//   - an index: the number between brackets after a name.
#pragma once

#include <cstdint>

namespace korva {

constexpr int32_t kFieldPathCapacity = 8;
// Elements at or above this value are names.
constexpr uint32_t kFieldNameMin = 0x1000000;
// The size of the 8-bit texts that hold a path (names, keys and paths are 256-byte texts).
constexpr int32_t kFieldPathTextSize = 256;

struct FieldPath {
  int32_t count;
  uint32_t elements[kFieldPathCapacity];
};

inline bool IsFieldName(uint32_t element) {
  return element >= kFieldNameMin;
}

// Parses the zero-terminated path text, left to right, r being the characters remaining:
//  1. While fewer than 6 elements are stored and r >= 4: the next 4 characters are one element,
//     parsed as an archive code (a name, or four digits for a position); invalid: -1.
//  2. Fewer than 3 characters left after it: stop (they are ignored, so ABCD.X is ABCD).
//  3. A '[' follows: the decimal digits after it are the index (none gives 0; a value beyond
//     32 bits stays at 0xFFFFFFFF); no character left, or no ']' next: -21. The index is stored.
//  4. Characters remain and the next is not '.': -21. One character is skipped.
// A trailing piece shorter than 4 characters is ignored (ABCD.EFG is ABCD).
// Returns 0 and fills *path; on -1 or -21 *path holds count 0.
// REQUIRES: text zero-terminated.
int parseFieldPath(const char* text, FieldPath* path);

// Writes the text form of `path` into `text` (`capacity` bytes): each name as its four
// characters, preceded by '.' unless it is the first thing written; any other element as '[',
// its decimal digits, ']'. The text is cut at capacity - 1 characters and always ends with a
// zero byte. Returns the length written. A capacity of 0 or less writes nothing.
int32_t formatFieldPath(const FieldPath* path, char* text, int32_t capacity);

}  // namespace korva
