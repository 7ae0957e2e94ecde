// Internals shared by the files of the resource-file layer: the open check, header input and
// output at an offset, the map in memory, marking a record deleted. Not for the layers above.
//
// Invariants of an open SRFile (tag kSRFileTag):
//   1. `file` is an open handle of the store interface.
//   2. With a map: map.length == count * 16 <= map.capacity, and map_slot <= map.capacity; the
//      entries are in the file's byte order.
//   3. Without a map: the map buffer has no block and count == 0.
//   4. kSRMapChanged is set whenever the map in memory differs from the map on disk.
#pragma once

#include <cstdint>

#include "resources/resfile.h"
#include "storage/storeif.h"

namespace korva {

inline bool SRIsOpen(const SRFile* file) {
  return file != nullptr && file->tag == kSRFileTag;
}
inline bool SROtherOrder(const SRFile* file) {
  return (file->flags & kSROtherByteOrder) != 0;
}
inline bool SRHasMap(const SRFile* file) {
  return BFIsValid(&file->map);
}

// The SFGetError flags that tell why an open of (location, ...) failed.
inline uint32_t SRErrorFlagsOf(const StoreLocation* location) {
  return location != nullptr && location->storage != nullptr ? kSFErrorStored : 0;
}

// Whether (type, id) passes a key or filter, kSRAnyType / kSRAnyId matching anything.
inline bool SRMatches(uint32_t want_type, uint32_t want_id, uint32_t type, uint32_t id) {
  return (want_type == kSRAnyType || want_type == type) && (want_id == kSRAnyId || want_id == id);
}

// Closes a handle of the store interface, releasing it also when the close fails (a failing close
// leaves it allocated; the second close releases it). Returns the first close's status.
int32_t SRCloseHandle(SFHandle* handle);

// Reads the header at `offset` (a file offset as stored) into `out`, converted to machine order;
// the file is then positioned right after it. 0; kSRStatusDamaged for an offset beyond 32-bit
// file offsets; the read's failure (kStatusEndOfFile for a header cut short).
int32_t SRReadHeaderAt(SRFile* file, uint32_t offset, SRHeader* out);
// Writes `header` (machine order) at `offset`. 0 or the write's failure.
int32_t SRWriteHeaderAt(SRFile* file, int32_t offset, const SRHeader& header);

// Whether `length` bytes of data can be read at the current position (the rest of the file holds
// them). 0; kStatusEndOfFile when they run past the end; a failure of the position queries.
int32_t SRDataFits(SRFile* file, uint32_t length);

// ---- The map in memory --------------------------------------------------------------------------

// The entry `index` in machine order. REQUIRES: a map and 0 <= index < count.
SRMapEntry SRMapEntryAt(const SRFile* file, int32_t index);
// Replaces the entry `index` and marks the map changed. REQUIRES: as SRMapEntryAt.
void SRSetMapEntryAt(SRFile* file, int32_t index, const SRMapEntry& entry);
// Adds an entry after the last one, growing the map by its step. Returns its index, or
// kStatusOutOfMemory. Marks the map changed. REQUIRES: a map.
int32_t SRAddMapEntry(SRFile* file, const SRMapEntry& entry);
// Drops the last entry again after a write that failed, giving the map back the capacity and the
// kSRMapChanged bit (`changed`) it had before SRAddMapEntry. REQUIRES: count > 0.
void SRDropLastMapEntry(SRFile* file, int32_t capacity, uint32_t changed);
// The index of the first entry (in map order) whose type and id pass (type, id), or -1; with
// `skip_deleted` 'rdel' entries are passed over. -1 without a map.
int32_t SRFindMapEntry(SRFile* file, uint32_t type, uint32_t id, bool skip_deleted);
// The index of the first entry of exactly (type, id), the "any" values taken as plain values; -1.
int32_t SRFindMapEntryExact(SRFile* file, uint32_t type, uint32_t id);
// The index of the first 'rdel' entry of data length `length`, or -1.
int32_t SRFindDeletedEntry(SRFile* file, uint32_t length);

// Reads the header of the record that map entry `index` points at into `out`; the file is then
// positioned on its data. 0; kSRStatusDamaged when the header does not carry the entry's type, id
// and length; the failures of SRReadHeaderAt.
int32_t SRReadEntryHeader(SRFile* file, int32_t index, SRHeader* out);

// Marks the record at `offset` deleted: its type goes to its reserved field and becomes 'rdel';
// with `check`, the record must carry `type` and `id` (else kStatusBadArgument). With an `entry`
// index of 0 or more that map entry's type becomes 'rdel' too. 0 or a failure (nothing changed
// when the header cannot be read or written).
int32_t SRMarkDeleted(SRFile* file, uint32_t offset, bool check, uint32_t type, uint32_t id,
                      int32_t entry);

}  // namespace korva
