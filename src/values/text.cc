/*
 * Handles texts by address and length, without relying on a terminator except where a negative
 * length asks for one. Trims only report counts and leave the text unchanged, whereas separator
 * insertion widens it in place.
 */
#include "values/text.h"

#include <cstring>

namespace korva {

void TextCopy(const char* src, int32_t src_length, char* dst, int32_t dst_size) {
  if (dst_size <= 0) return;
  int32_t n = src_length < dst_size ? src_length : dst_size;
  if (n < 0) n = 0;
  // Moving before padding matters when the areas overlap, as the spaces could otherwise overwrite
  // source characters still to be copied.
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  std::memset(dst + n, ' ', static_cast<size_t>(dst_size - n));
}

int32_t LeadingSpaces(const char* text, int32_t length) {
  int32_t n = 0;
  while (n < length && text[n] == ' ') ++n;
  return n;
}

int32_t TrailingSpacesTrimmed(const char* text, int32_t length) {
  int32_t n = length < 0 ? 0 : length;
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

int32_t InsertSeparators(char* text, int32_t length, int32_t group, char separator) {
  if (length <= 0) return 0;
  if (group <= 0) return length;
  const int32_t new_length = length + (length - 1) / group;
  // Filling from the right keeps the write position at or beyond the read position, so no unread
  // character is lost; "12345" with group 3 grows to 6 characters.
  int32_t to = new_length - 1;
  int32_t in_group = 0;
  for (int32_t from = length - 1; from >= 0; --from) {
    text[to--] = text[from];
    if (++in_group == group && from > 0) {
      text[to--] = separator;
      in_group = 0;
    }
  }
  return new_length;
}

int32_t DigitsToInt32(const char* text, int32_t length) {
  if (length < 0) length = static_cast<int32_t>(std::strlen(text));
  int32_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) i = 1;
  uint32_t value = 0;
  for (; i < length; ++i) value = value * 10u + (static_cast<uint8_t>(text[i]) & 0x0Fu);
  // Negating as unsigned wraps without signed overflow, so "-2147483648" comes out exactly.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace korva
