// A FieldTable as the record operations read it: the locked table of an archive's dictionary
// entry together with the number of bytes it may be read in, so that every descriptor is read
// through the checked readers of dictionary/layout.h and no walk leaves the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/layout.h"
#include "platform/endian.h"

namespace korva {

struct FieldTableView {
  const uint8_t* bytes;  // the FieldTable (its 12-byte header, then the descriptors)
  size_t size;           // bytes readable at `bytes`
};

// The field table of the ArchiveDictionary bytes at `bytes` (`size` bytes): the table at the
// KeyIndex size, readable up to the end of the bytes. Returns false, leaving *out alone, when the
// KeyIndex header cannot be read or its size lies beyond the bytes.
bool FieldTableOfArchive(const uint8_t* bytes, size_t size, FieldTableView* out);

// The number of descriptors that can be read: the table's count, cut to what lies in `size`.
uint32_t FieldCount(const FieldTableView& table);
// The table's record length; 0 when its header cannot be read.
uint32_t FieldTableRecordLength(const FieldTableView& table);
// Reads descriptor `index`. REQUIRES: index < FieldCount(table).
FieldDescriptor FieldAt(const FieldTableView& table, uint32_t index);
// A table's header, read once: the number of descriptors that can be read (FieldCount) and the
// record length (FieldTableRecordLength); both 0 when the header cannot be read.
struct FieldTableShape {
  uint32_t count;
  uint32_t record_length;
};
FieldTableShape ShapeOfFieldTable(const FieldTableView& table);
// FieldAt(table, index) for an index known to be readable, without reading the header again.
// REQUIRES: index < FieldCount(table).
inline FieldDescriptor FieldAtReadable(const FieldTableView& table, uint32_t index) {
  const uint8_t* p =
      table.bytes + kFieldTableHeaderSize + static_cast<size_t>(kFieldDescriptorSize) * index;
  return FieldDescriptor{LoadLE32(p + kFieldNameOffset), LoadLE16(p + kFieldTypeOffset),
                         LoadLE16(p + kFieldElementSizeOffset), LoadLE16(p + kFieldOffsetOffset),
                         LoadLE16(p + kFieldElementCountOffset)};
}
// The name of descriptor `index`, as FieldAt(table, index).name, without reading the rest.
// REQUIRES: index < FieldCount(table) (the descriptor lies inside the table's bytes).
inline uint32_t FieldNameAt(const FieldTableView& table, uint32_t index) {
  return LoadLE32(table.bytes + kFieldTableHeaderSize +
                  static_cast<size_t>(kFieldDescriptorSize) * index + kFieldNameOffset);
}

}  // namespace korva
