// The byte layout of a field table: the one place that names its offsets, widths and bits. The
// dictionary stores one per archive (dictionary/layout.h reads and writes them, the record layer
// resolves field paths by them) and the byte-order conversion (memory/fieldflip.h) turns a table,
// and the records it describes, between the byte orders.
//
// FieldTable (numbers in native order once converted):
//   OFFSET  SIZE  DESCRIPTION
//   0       2     number of FieldDescriptors, all levels counted
//   2       2     record length in bytes
//   4       4     run-time slot: address of the first FieldDescriptor (the stored value means
//                 nothing; set when the table is locked)
//   8       4     run-time slot: address of the record being converted (the stored value means
//                 nothing)
//   12      12xN  FieldDescriptors
//
// FieldDescriptor (12 bytes):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     field name, four characters, first in the most significant byte
//   4       2     type word: bit 15 = group; a group's bits 0-13 give the number of member
//                 descriptors that follow it directly; a plain field's bits 0-13 give its value
//                 type code (odd: a number-like field, whose empty value is zero bytes; even: a
//                 text field, whose empty value is spaces)
//   6       2     element size in bytes (a group: the size of one group element)
//   8       2     offset of the first element from the start of the record (members of a group:
//                 the offset in the first group element)
//   10      2     element count: 0 or 1 a single value, 2 or more an array (element i at
//                 offset + i x element size)
//
// The run-time slots are 32 bits wide and cannot hold an address of a 64-bit build; the code that
// reads a table takes its descriptors right after the header (or at an address it is given).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

constexpr size_t kFieldTableCountOffset = 0;
constexpr size_t kFieldTableRecordLengthOffset = 2;
constexpr size_t kFieldTableDescriptorSlotOffset = 4;
constexpr size_t kFieldTableRecordSlotOffset = 8;
constexpr size_t kFieldTableHeaderSize = 12;

constexpr size_t kFieldNameOffset = 0;
constexpr size_t kFieldTypeOffset = 4;
constexpr size_t kFieldElementSizeOffset = 6;
constexpr size_t kFieldOffsetOffset = 8;
constexpr size_t kFieldElementCountOffset = 10;
constexpr size_t kFieldDescriptorSize = 12;

constexpr uint16_t kFieldGroupBit = 0x8000;  // bit 15 of the type word: a group
constexpr uint16_t kFieldTypeMask = 0x3fff;  // bits 0-13: a type code, or a group's member count

}  // namespace korva
