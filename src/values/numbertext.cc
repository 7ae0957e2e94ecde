/*
 * Lays out sign, digits or '*' fill, and terminator within the caller's capacity, while reporting
 * the untruncated length.
 */
#include "values/numbertext.h"

#include <cstring>

namespace korva {

int32_t WriteNumberText(bool negative, const char* digits, int32_t count, char* out,
                        int32_t capacity) {
  const int32_t full = count + (negative ? 1 : 0);
  if (capacity <= 0) return full;
  if (negative && capacity == 1) {
    out[0] = '*';
    return 1;
  }
  int32_t pos = 0;
  if (negative) out[pos++] = '-';
  // One byte stays reserved for the terminator: -12345 with capacity 5 leaves room 3, giving
  // "-***" and result 6.
  const int32_t room = capacity - 1 - pos;
  if (count <= room) {
    std::memcpy(out + pos, digits, static_cast<size_t>(count));
    pos += count;
  } else {
    std::memset(out + pos, '*', static_cast<size_t>(room));
    pos += room;
  }
  out[pos] = '\0';
  return full;
}

}  // namespace korva
