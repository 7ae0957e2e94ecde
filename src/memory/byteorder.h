// Byte-order conversion in place: single fields, records by a list of field widths, and the
// byte-swapped value of 16- and 32-bit numbers.
//
// Data made on a machine of the other byte order (the big-endian data dictionary source, resource
// files opened as foreign, the big-endian storage file) is converted field by field where it lies.
// A null address is never converted: it is reported to the error-report hook (platform/report.h)
// with code kReportByteOrder and the operation's text, and nothing happens.
//
// Field-width lists. A list is read in order until a width of 0 (or its end):
//   width -k   skips k bytes
//   width 1    skips one byte (a single byte has no order)
//   width 2    converts a 16-bit field (FlipW)
//   width 4    converts a 32-bit field (FlipDW)
//   width n    any other positive n converts an n-byte field (FlipCard)
// Each step advances past its field; the result is the number of bytes the list covers, from the
// start to the end of the last field or skip.
//
// Lists in use: 4,4,4,4 for a resource-file header or map entry; 4,2,-6,4,4,4,4,4,4 for the first
// 36 bytes of a source archive header; 2,2 and then 4,2,2,2,2 per descriptor of a field table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "memory/status.h"

namespace korva {

// Reverses the 2 bytes at `field`. REQUIRES: 2 writable bytes, or nullptr ("Flip W" reported).
void FlipW(void* field);
// Reverses the 4 bytes at `field`. REQUIRES: 4 writable bytes, or nullptr ("Flip DW" reported).
void FlipDW(void* field);
// Reverses the `n` bytes at `field` (n / 2 swaps; the middle byte of an odd width stays; n below 2
// changes nothing). REQUIRES: n writable bytes, or nullptr ("Flip Card" reported).
void FlipCard(void* field, int32_t n);

// The value with its bytes reversed.
constexpr uint16_t Swap16(uint16_t value) {
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}
constexpr uint32_t Swap32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000ff00u) | ((value << 8) & 0x00ff0000u) |
         (value << 24);
}

// Converts the record at `record` by the widths that follow (ints, the list ended by 0). Returns
// the bytes covered. A null record converts nothing, returns 0 and reports "Flip Card".
// REQUIRES: the record holds every byte the list covers; the list ends with 0.
int32_t FlipFormat(void* record, ...);
// Converts `count` records laid one after another, each by the widths that follow (ended by 0),
// each starting where the previous one ended. Returns the bytes covered (0 for count below 1).
// A null record: as FlipFormat. REQUIRES: as FlipFormat, for all count records.
int32_t FlipRecords(int32_t count, void* record, ...);

// The checked forms, for lists built at run time or written as {4, 4, 2}. A 0 in the list ends it
// early. They convert nothing and return kStatusOutOfRange when the list (count times) covers more
// than the `size` bytes at `record`, and kStatusBadArgument (reporting "Flip Card") for a null
// record; otherwise they return the bytes covered (by all records for FlipRecordsList).
int32_t FlipFormatList(void* record, size_t size, std::span<const int32_t> widths);
int32_t FlipFormatList(void* record, size_t size, std::initializer_list<int32_t> widths);
int32_t FlipRecordsList(int32_t count, void* record, size_t size, std::span<const int32_t> widths);
int32_t FlipRecordsList(int32_t count, void* record, size_t size,
                        std::initializer_list<int32_t> widths);

}  // namespace korva
