// Filling and reading host arrays.
//
// Filling (the server list and the field list): copy the array variable out of its parameter
// (ReadArrayParameter), resize it to n elements (ResizeHostArray), set elements 1 ... n with
// SetTextElement or WriteLongElement, and write the variable back (WriteArrayParameter) -- also
// when the command stopped before resizing, so the array then comes back unchanged.
//
// Reading (the detail records of a master/detail document): element i of a text array as a record
// text (ReadRecordElement); outside the array the text is empty.
#pragma once

#include <cstdint>

#include "korva/host_abi.h"

namespace korva {

// The widest 8-bit text an array element is made from (server names: 256 units).
constexpr int32_t kMaxElementUnits = 256;

// Element i of the text array becomes a new host text made from the 8-bit `text` widened with
// capacity `capacity` units (at most capacity - 1 characters); the element's previous text is
// disposed of. When the host cannot make the text, the element is left as it was (LastHostError()
// is then negative). REQUIRES: 1 <= capacity <= kMaxElementUnits (larger is cut to it).
void SetTextElement(KorvaArray* array, int32_t i, const char* text, int32_t capacity);

// Decodes element i of a text array as a record text into `destination` (ReadRecordUnits: *length
// is the capacity on entry and the record's length on return).
// REQUIRES: the work buffers are present.
void ReadRecordElement(const KorvaArray& array, int32_t i, uint8_t* destination, int32_t* length);

}  // namespace korva
