/*
 * Joins the text conversions to the host's array operations, one element at a time.
 */
#include "entry/host_arrays.h"

#include "entry/host.h"
#include "entry/marshal.h"

namespace korva {

void SetTextElement(KorvaArray* array, int32_t i, const char* text, int32_t capacity) {
  // Keeps the conversion inside the stack array: 300 becomes 256, room for 255 characters and the
  // zero unit.
  if (capacity > kMaxElementUnits) capacity = kMaxElementUnits;
  KorvaUnichar wide[kMaxElementUnits];
  NarrowToUnicode(text, wide, capacity);
  KorvaText element = NewHostText(wide);
  if (LastHostError() < 0) return;
  WriteTextElement(array, i, element);
}

void ReadRecordElement(const KorvaArray& array, int32_t i, uint8_t* destination, int32_t* length) {
  ReadRecordUnits(ReadTextElement(array, i), destination, length);
}

}  // namespace korva
