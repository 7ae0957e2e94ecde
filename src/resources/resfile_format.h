// The on-disk constants and records of a resource file, shared by its reader and its writer (and
// by the tools that check it). The format in prose: docs/resource-format.md.
//
// A resource file is a sequence of records, each a 16-byte header and its data, the next record
// starting right after the data. Every 32-bit field is in the byte order of the machine that wrote
// the file; resource data is never converted.
//
// Record header (SRHeader), in front of every record:
//
//   OFFSET SIZE DESCRIPTION
//   0      4    type: four characters, the first in the most significant byte
//   4      4    id (0xffffffff in the two bookkeeping records)
//   8      4    reserved: 0 in a live resource; a deleted record's former type; see below
//   12     4    length of the data that follows the header, in bytes
//
// Map entry (SRMapEntry), one per resource in the map's data, in the order they were added:
//
//   OFFSET SIZE DESCRIPTION
//   0      4    type ('rdel' once the resource was deleted)
//   4      4    id
//   8      4    offset of the record's header in the file
//   12     4    length of the record's data
//
// The bookkeeping records:
//
//   type    where                      id  reserved                       length        data
//   'mapl'  always at offset 0         -1  offset of 'rmap' (0: no map)   0             none
//   'rmap'  where 'mapl' says (16 new) -1  number of map entries          map capacity  entries,
//                                                                                        then zeros
//   'rdel'  a deleted resource or a    as  the former type                as before     dead
//           map that moved away        was
//
// A new file: 'mapl' at 0 naming 16, 'rmap' at 16 with 0 entries and capacity 1024, 1024 zero
// bytes, so the first resource goes to offset 1056.
#pragma once

#include <cstdint>

#include "memory/byteorder.h"
#include "platform/endian.h"

namespace korva {

// ---- Records ------------------------------------------------------------------------------------

struct SRHeader {
  uint32_t type;
  uint32_t id;
  uint32_t reserved;
  uint32_t length;
};

struct SRMapEntry {
  uint32_t type;
  uint32_t id;
  uint32_t offset;
  uint32_t length;
};

constexpr int32_t kSRHeaderSize = 16;
constexpr int32_t kSRMapEntrySize = 16;
static_assert(sizeof(SRHeader) == kSRHeaderSize && sizeof(SRMapEntry) == kSRMapEntrySize);

// Field offsets inside a header and a map entry.
constexpr int kSRFieldType = 0;
constexpr int kSRFieldId = 4;
constexpr int kSRFieldReserved = 8;  // header
constexpr int kSRFieldOffset = 8;    // map entry
constexpr int kSRFieldLength = 12;

// ---- Constants ----------------------------------------------------------------------------------

constexpr uint32_t kSRTypeMapLink = 0x6d61706cu;  // 'mapl'
constexpr uint32_t kSRTypeMap = 0x726d6170u;      // 'rmap'
constexpr uint32_t kSRTypeDeleted = 0x7264656cu;  // 'rdel'
// The id of the two bookkeeping records, and the "any" of a search key or walk filter.
constexpr uint32_t kSRAnyId = 0xffffffffu;
constexpr uint32_t kSRAnyType = 0xffffffffu;
constexpr uint32_t kSRBookkeepingId = 0xffffffffu;

// Where a new file's map goes, how many entries it has room for by default, and the step in which
// the map grows in memory.
constexpr int32_t kSRNewMapOffset = kSRHeaderSize;
constexpr int32_t kSRDefaultMapEntries = 64;
constexpr int32_t kSRMapGrowStep = 1024;
// The offset of the first resource of a new file with the default map: 16 + 16 + 1024.
constexpr int32_t kSRFirstResourceOffset =
    2 * kSRHeaderSize + kSRDefaultMapEntries * kSRMapEntrySize;

// The bookkeeping types, which are never resources.
constexpr bool SRIsBookkeepingType(uint32_t type) {
  return type == kSRTypeMapLink || type == kSRTypeMap || type == kSRTypeDeleted;
}

// ---- Encoding -----------------------------------------------------------------------------------

// A 32-bit field of a file at `p`: `other_order` says the file is in the other byte order than the
// running machine.
inline uint32_t SRLoadField(const void* p, bool other_order) {
  const uint32_t v = LoadNative32(p);
  return other_order ? Swap32(v) : v;
}
inline void SRStoreField(void* p, uint32_t v, bool other_order) {
  StoreNative32(p, other_order ? Swap32(v) : v);
}

// The header or map entry at `p` (16 bytes in the file's order) as machine values, and back.
inline SRHeader SRDecodeHeader(const void* p, bool other_order) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return SRHeader{
      SRLoadField(b + kSRFieldType, other_order), SRLoadField(b + kSRFieldId, other_order),
      SRLoadField(b + kSRFieldReserved, other_order), SRLoadField(b + kSRFieldLength, other_order)};
}
inline void SREncodeHeader(const SRHeader& h, void* p, bool other_order) {
  unsigned char* b = static_cast<unsigned char*>(p);
  SRStoreField(b + kSRFieldType, h.type, other_order);
  SRStoreField(b + kSRFieldId, h.id, other_order);
  SRStoreField(b + kSRFieldReserved, h.reserved, other_order);
  SRStoreField(b + kSRFieldLength, h.length, other_order);
}
inline SRMapEntry SRDecodeMapEntry(const void* p, bool other_order) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return SRMapEntry{
      SRLoadField(b + kSRFieldType, other_order), SRLoadField(b + kSRFieldId, other_order),
      SRLoadField(b + kSRFieldOffset, other_order), SRLoadField(b + kSRFieldLength, other_order)};
}
inline void SREncodeMapEntry(const SRMapEntry& e, void* p, bool other_order) {
  unsigned char* b = static_cast<unsigned char*>(p);
  SRStoreField(b + kSRFieldType, e.type, other_order);
  SRStoreField(b + kSRFieldId, e.id, other_order);
  SRStoreField(b + kSRFieldOffset, e.offset, other_order);
  SRStoreField(b + kSRFieldLength, e.length, other_order);
}

}  // namespace korva
