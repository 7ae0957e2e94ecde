// Writing resources: the placement rule, its two halves, the record built from bytes, updates in
// place and removal.
//
// Before a record is written over (a resource replaced in place, a deleted record reused) the
// header on disk must be the one its map entry promises and the record must lie inside the file,
// so a damaged map never makes a write land on another record. The map entry of an appended
// record is made before the write (so that a map that cannot grow costs nothing) and dropped again
// when the write fails. A resource replaced by one of another length is deleted only once the new
// record is written: a replacement that fails leaves the old resource as it was.
#include <cstdint>
#include <cstring>

#include "resources/resfile_internal.h"

namespace korva {
namespace {

// Whether the record at `offset` carries (type, id, length) - with `any_id` the id is not looked
// at - and lies wholly inside the file after the 'mapl' header.
int32_t CheckRecordAt(SRFile* file, uint32_t offset, uint32_t type, uint32_t id, bool any_id,
                      uint32_t length) {
  int32_t end = SFGetEOF(file->file);
  if (end < 0) return end;
  if (offset < static_cast<uint32_t>(kSRHeaderSize) ||
      static_cast<int64_t>(offset) + kSRHeaderSize + length > end) {
    return kSRStatusDamaged;
  }
  SRHeader header;
  int32_t status = SRReadHeaderAt(file, offset, &header);
  if (status < 0) return status;
  if (header.type != type || (!any_id && header.id != id) || header.length != length) {
    return kSRStatusDamaged;
  }
  return kStatusOk;
}

// Where a record goes by the placement rule, and what becomes of the map around its write.
struct Placement {
  int32_t offset = 0;     // where the record is written
  int32_t reuse = -1;     // an 'rdel' entry to turn into this resource's after the write
  bool added = false;     // a new last entry was added; dropped again when the write fails
  int32_t replaced = -1;  // an entry of another length whose record is deleted after the write
  int32_t capacity = 0;   // the map's capacity and changed bit before the entry was added
  uint32_t changed = 0;
};

int32_t Place(SRFile* file, const SRHeader& header, Placement* out) {
  if (SRHasMap(file)) {
    const int32_t index = SRFindMapEntryExact(file, header.type, header.id);
    if (index >= 0) {
      const SRMapEntry entry = SRMapEntryAt(file, index);
      if (entry.length == header.length) {
        // 1. The same length: in place.
        int32_t status =
            CheckRecordAt(file, entry.offset, header.type, header.id, false, header.length);
        if (status < 0) return status;
        out->offset = static_cast<int32_t>(entry.offset);
        return kStatusOk;
      }
      // 2. Another length: the new record is appended, then the old one deleted.
      SRHeader old;
      int32_t status = SRReadHeaderAt(file, entry.offset, &old);
      if (status < 0) return status;
      if (old.type != header.type || old.id != header.id) return kStatusBadArgument;
      out->replaced = index;
    } else {
      // 3. Not listed: a deleted record of exactly this length is reused.
      const int32_t deleted = SRFindDeletedEntry(file, header.length);
      if (deleted >= 0) {
        const SRMapEntry entry = SRMapEntryAt(file, deleted);
        int32_t status = CheckRecordAt(file, entry.offset, kSRTypeDeleted, 0, true, header.length);
        if (status < 0) return status;
        out->offset = static_cast<int32_t>(entry.offset);
        out->reuse = deleted;
        return kStatusOk;
      }
    }
  }
  // 4. Append at the end of the file, with a new map entry when there is a map.
  const int32_t end = SFGetEOF(file->file);
  if (end < 0) return end;
  if (static_cast<int64_t>(end) + kSRHeaderSize + header.length > INT32_MAX) {
    return kStatusOutOfRange;
  }
  out->offset = end;
  if (SRHasMap(file)) {
    out->capacity = BFCapacity(&file->map);
    out->changed = file->flags & kSRMapChanged;
    const int32_t at = SRAddMapEntry(
        file, SRMapEntry{header.type, header.id, static_cast<uint32_t>(end), header.length});
    if (at < 0) return at;
    out->added = true;
  }
  return kStatusOk;
}

}  // namespace

int32_t SRAddResource(SRFile* file, const void* record, uint32_t flags) {
  if (!SRIsOpen(file) || record == nullptr) return kStatusBadArgument;
  SRHeader header;
  std::memcpy(&header, record, sizeof header);
  if (SRIsBookkeepingType(header.type)) return kStatusBadArgument;
  if (header.length > static_cast<uint32_t>(INT32_MAX - kSRHeaderSize)) return kStatusBadArgument;
  const bool header_only = (flags & kSRAddHeaderOnly) != 0;
  Placement place;
  int32_t status = Place(file, header, &place);
  if (status < 0) return status;

  const unsigned char* bytes = static_cast<const unsigned char*>(record);
  const int32_t length = static_cast<int32_t>(header.length);
  if (!SROtherOrder(file)) {
    status = SFWriteAll(file->file, bytes, header_only ? kSRHeaderSize : kSRHeaderSize + length,
                        kSFFromStart, place.offset);
  } else {
    status = SRWriteHeaderAt(file, place.offset, header);
    if (status >= 0 && !header_only) {
      status = SFWriteAll(file->file, bytes + kSRHeaderSize, length, kSFFromCurrent, 0);
    }
  }
  if (status >= 0 && place.replaced >= 0) {
    const SRMapEntry old = SRMapEntryAt(file, place.replaced);
    const int32_t position = SFGetPos(file->file);
    status = SRMarkDeleted(file, old.offset, true, header.type, header.id, place.replaced);
    // The data of a record written in halves goes right after its header.
    if (status >= 0 && position >= 0) status = SFSetPos(file->file, kSFFromStart, position);
  }
  if (status < 0) {
    if (place.added) SRDropLastMapEntry(file, place.capacity, place.changed);
    return status;
  }
  if (place.reuse >= 0) {
    SRSetMapEntryAt(
        file, place.reuse,
        SRMapEntry{header.type, header.id, static_cast<uint32_t>(place.offset), header.length});
  }
  return kStatusOk;
}

int32_t SRWriteResourceHeader(SRFile* file, const SRHeader* header) {
  return SRAddResource(file, header, kSRAddHeaderOnly);
}

int32_t SRWriteResourceData(SRFile* file, const void* data, int32_t length) {
  if (!SRIsOpen(file) || length < 0 || (data == nullptr && length > 0)) return kStatusBadArgument;
  return SFWriteAll(file->file, data, length, kSFFromCurrent, 0);
}

int32_t SRWriteResource(SRFile* file, uint32_t type, uint32_t id, uint32_t reserved,
                        const void* data, int32_t length) {
  if (length < 0 || (data == nullptr && length > 0)) return kStatusBadArgument;
  const SRHeader header{type, id, reserved, static_cast<uint32_t>(length)};
  int32_t status = SRWriteResourceHeader(file, &header);
  if (status < 0) return status;
  return SRWriteResourceData(file, data, length);
}

int32_t SRAddResourceBytes(SRFile* file, uint32_t type, uint32_t id, const void* data,
                           int32_t length) {
  if (length < 0 || length > INT32_MAX - kSRHeaderSize || (data == nullptr && length > 0)) {
    return kStatusBadArgument;
  }
  unsigned char* record =
      static_cast<unsigned char*>(MBNewPtr(static_cast<size_t>(kSRHeaderSize + length)));
  if (record == nullptr) return kSRStatusNoRecordBlock;
  const SRHeader header{type, id, 0, static_cast<uint32_t>(length)};
  std::memcpy(record, &header, sizeof header);
  if (length > 0) std::memcpy(record + kSRHeaderSize, data, static_cast<size_t>(length));
  int32_t status = SRAddResource(file, record, 0);
  MBDisposePtr(record);
  return status;
}

int32_t SRUpdateResource(SRFile* file, SRHeader* key, const void* data) {
  if (!SRIsOpen(file) || key == nullptr) return kStatusBadArgument;
  int32_t index = SRFindMapEntry(file, key->type, key->id, true);
  if (index < 0) return kStatusNotFound;
  SRHeader header;
  int32_t status = SRReadEntryHeader(file, index, &header);
  if (status < 0) return status;
  if (data == nullptr && header.length > 0) return kStatusBadArgument;
  status = SRDataFits(file, header.length);
  if (status < 0) return status;
  *key = header;
  status = SFWriteAll(file->file, data, static_cast<int32_t>(header.length), kSFFromCurrent, 0);
  if (status < 0) return status;
  return SFFlush(file->file);
}

int32_t SRRemoveResource(SRFile* file, uint32_t type, uint32_t id) {
  if (!SRIsOpen(file)) return kStatusBadArgument;
  if (SRIsBookkeepingType(type)) return kStatusBadArgument;
  int32_t index = SRFindMapEntry(file, type, id, true);
  if (index < 0) return kStatusNotFound;
  SRMapEntry entry = SRMapEntryAt(file, index);
  return SRMarkDeleted(file, entry.offset, true, entry.type, entry.id, index);
}

}  // namespace korva
