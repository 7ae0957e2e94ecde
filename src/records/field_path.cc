/*
 * Converts between path text and FieldPath in both directions. The parser takes four-character
 * pieces with optional bracketed indexes; the formatter tells names from numbers by their value
 * alone, so a parsed position 0003 is written as [3].
 */
#include "records/field_path.h"

#include <cstring>

#include "records/archive_code.h"
#include "records/status.h"

namespace korva {

namespace {

// Tested before each name but not before its index: with 5 elements stored, a name and its index
// still bring the count to 7, within kFieldPathCapacity.
constexpr int32_t kElementsParsedMax = 6;

}  // namespace

int parseFieldPath(const char* text, FieldPath* path) {
  path->count = 0;
  const size_t length = std::strlen(text);
  size_t at = 0;
  int32_t count = 0;
  while (count < kElementsParsedMax && length - at >= 4) {
    uint32_t element = 0;
    if (ParseArchiveCodeChars(text + at, 4, &element) != 0) return kStatusBadPathElement;
    path->elements[count++] = element;
    at += 4;
    if (length - at < 3) break;
    if (text[at] == '[') {
      ++at;
      uint32_t index = 0;
      while (at < length && text[at] >= '0' && text[at] <= '9') {
        const uint32_t digit = static_cast<uint32_t>(text[at] - '0');
        // Saturates instead of wrapping: at 429496729 a digit 5 still gives 4294967295, while a
        // digit 6 exceeds the bound and pins the value there.
        index = index > (UINT32_MAX - digit) / 10 ? UINT32_MAX : index * 10 + digit;
        ++at;
      }
      if (at >= length || text[at] != ']') return kStatusBadPathSyntax;
      ++at;
      path->elements[count++] = index;
    }
    if (at < length) {
      if (text[at] != '.') return kStatusBadPathSyntax;
      ++at;
    }
  }
  path->count = count;
  return 0;
}

int32_t formatFieldPath(const FieldPath* path, char* text, int32_t capacity) {
  if (capacity <= 0) return 0;
  int32_t written = 0;
  auto put = [&](char c) {
    if (written < capacity - 1) text[written++] = c;
  };
  const int32_t count = path->count < kFieldPathCapacity ? path->count : kFieldPathCapacity;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t element = path->elements[i];
    if (IsFieldName(element)) {
      if (written > 0) put('.');
      for (int shift = 24; shift >= 0; shift -= 8) put(static_cast<char>(element >> shift));
    } else {
      // Ten digits hold the largest 32-bit value, 4294967295; they are produced lowest first and
      // written out in reverse.
      char digits[10];
      int n = 0;
      uint32_t v = element;
      do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      put('[');
      while (n > 0) put(digits[--n]);
      put(']');
    }
  }
  text[written] = '\0';
  return written;
}

}  // namespace korva
