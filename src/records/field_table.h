// A FieldTable as the record operations read it: the locked table of an archive's dictionary
// entry together with the number of bytes it may be read in, so that every descriptor is read
// through the checked readers of dictionary/layout.h and no walk leaves the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dictionary/layout.h"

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

}  // namespace korva
