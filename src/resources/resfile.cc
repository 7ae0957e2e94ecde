// The life of a resource file: creating it, opening it with its map, writing the map back and
// closing it.
//
// The map's life:
//
//   open --load--> in memory == on disk --add/replace/delete--> changed (kSRMapChanged)
//                                 ^                                 |
//                                 +------------- SRWriteMap <-------+   (also at close)
//
// SRWriteMap writes the entries, then the 'rmap' header with their count, then 'mapl'. When the map
// grew beyond its room on disk it goes to the end of the file, 'mapl' is pointed at it, and only
// then is the old 'rmap' record marked deleted: a write that stops half-way leaves 'mapl' naming a
// whole map, old or new, whose count names only entries written before it.
#include <cstdint>
#include <cstring>

#include "resources/resfile_internal.h"

namespace korva {
namespace {

// Loads the 'mapl' header and the map of the file just opened in `file`.
int32_t LoadMap(SRFile* file) {
  int32_t end = SFGetEOF(file->file);
  if (end < 0) return end;
  // A file too short for its 'mapl' header is no resource file.
  if (end < kSRHeaderSize) return kStatusBadArgument;
  SRHeader link;
  int32_t status = SRReadHeaderAt(file, 0, &link);
  if (status < 0) return status;
  if (link.type != kSRTypeMapLink) return kStatusBadArgument;
  if (link.reserved == 0) return kStatusOk;  // a file without a map
  // A map inside the 'mapl' header, or whose header lies beyond the end, cannot be right.
  if (link.reserved < static_cast<uint32_t>(kSRHeaderSize)) return kSRStatusDamaged;
  if (static_cast<int64_t>(link.reserved) + kSRHeaderSize > end) return kStatusEndOfFile;
  const int32_t offset = static_cast<int32_t>(link.reserved);
  SRHeader map;
  status = SRReadHeaderAt(file, link.reserved, &map);
  if (status < 0) return status;
  if (map.type != kSRTypeMap || map.id != kSRBookkeepingId) return kStatusOk;  // no map
  // The whole room must be in the file, and the entries inside the room.
  if (static_cast<int64_t>(map.length) > static_cast<int64_t>(end) - offset - kSRHeaderSize) {
    return kStatusEndOfFile;
  }
  const int32_t capacity = static_cast<int32_t>(map.length);
  if (map.reserved > static_cast<uint32_t>(capacity / kSRMapEntrySize)) return kSRStatusDamaged;
  const int32_t count = static_cast<int32_t>(map.reserved);
  status = BFNew(&file->map, capacity, kSRMapGrowStep);
  if (status < 0) return status;
  BFSetLength(&file->map, count * kSRMapEntrySize);
  void* bytes = BFLock(&file->map, 0);
  status = SFReadAll(file->file, bytes, capacity, kSFFromCurrent, 0);
  BFUnlock(&file->map);
  if (status < 0) return status;
  file->map_slot = capacity;
  file->map_offset = offset;
  file->count = count;
  return kStatusOk;
}

}  // namespace

// ---- Creating -----------------------------------------------------------------------------------

int32_t SRCreateResFile(const StoreLocation* location, const FAFileSpec* spec, uint32_t creator,
                        uint32_t file_type, uint32_t flags, int32_t map_entries) {
  if (spec == nullptr) return kStatusBadArgument;
  const bool other = (flags & kSROtherByteOrder) != 0;
  const bool with_map = (flags & kSRCreateNoMap) == 0;
  if (map_entries < 1) map_entries = kSRDefaultMapEntries;
  // The file's 'mapl' and 'rmap' headers and the map must fit 32-bit offsets.
  if (map_entries > (INT32_MAX - 2 * kSRHeaderSize) / kSRMapEntrySize) return kStatusBadArgument;
  const int32_t capacity = with_map ? map_entries * kSRMapEntrySize : 0;
  const int32_t size = kSRHeaderSize + (with_map ? kSRHeaderSize + capacity : 0);

  if ((flags & kSRCreateReplace) != 0) {
    int32_t status = SFDelete(location, spec);
    if (status < 0 && status != kStatusFileNotFound) return status;
  }
  int32_t status = SFCreate(location, spec, creator, file_type);
  if (status < 0) return status;
  SFHandle* handle = SFOpen(location, spec, kSROpenReadWrite);
  if (handle == nullptr) {
    status = SFGetError(nullptr, SRErrorFlagsOf(location));
    return status < 0 ? status : kStatusBadArgument;
  }
  unsigned char* bytes = static_cast<unsigned char*>(MBNewPtrClear(static_cast<size_t>(size)));
  if (bytes == nullptr) {
    status = kStatusOutOfMemory;
  } else {
    SREncodeHeader(SRHeader{kSRTypeMapLink, kSRBookkeepingId,
                            with_map ? static_cast<uint32_t>(kSRNewMapOffset) : 0u, 0},
                   bytes, other);
    if (with_map) {
      SREncodeHeader(SRHeader{kSRTypeMap, kSRBookkeepingId, 0, static_cast<uint32_t>(capacity)},
                     bytes + kSRNewMapOffset, other);
    }
    status = SFWriteAll(handle, bytes, size, kSFFromStart, 0);
    MBDisposePtr(bytes);
  }
  int32_t closed = SRCloseHandle(handle);
  return status < 0 ? status : closed;
}

int32_t SRCreateResFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                        uint32_t flags, int32_t map_entries) {
  return SRCreateResFile(nullptr, spec, creator, file_type, flags, map_entries);
}

// ---- Opening and closing ------------------------------------------------------------------------

int32_t SROpenResFile(const StoreLocation* location, SRFile* file, const FAFileSpec* spec,
                      uint32_t flags) {
  if (file == nullptr) return kStatusBadArgument;
  std::memset(file, 0, sizeof *file);
  SFHandle* handle = SFOpen(location, spec, flags & 0xffffu);
  if (handle == nullptr) {
    int32_t status = SFGetError(nullptr, SRErrorFlagsOf(location));
    return status < 0 ? status : kStatusBadArgument;
  }
  file->file = handle;
  file->flags = flags & ~kSRMapChanged;
  int32_t status = LoadMap(file);
  if (status >= 0) status = SFSetPos(handle, kSFFromStart, 0);
  if (status < 0) {
    BFDispose(&file->map);
    SRCloseHandle(handle);
    std::memset(file, 0, sizeof *file);
    return status;
  }
  file->tag = kSRFileTag;
  return kStatusOk;
}

int32_t SROpenResFile(SRFile* file, const FAFileSpec* spec, uint32_t flags) {
  return SROpenResFile(nullptr, file, spec, flags);
}

int32_t SRCloseResFile(SRFile* file) {
  if (!SRIsOpen(file)) return kStatusBadArgument;
  int32_t status = kStatusOk;
  if (SRHasMap(file) && (file->flags & kSRMapChanged) != 0) status = SRWriteMap(file);
  BFDispose(&file->map);
  int32_t closed = SRCloseHandle(file->file);
  std::memset(file, 0, sizeof *file);
  return status < 0 ? status : closed;
}

// ---- The map ------------------------------------------------------------------------------------

int32_t SRWriteMap(SRFile* file) {
  if (!SRIsOpen(file)) return kStatusBadArgument;
  if (!SRHasMap(file)) return kStatusNotFound;
  const int32_t capacity = BFCapacity(&file->map);
  const bool moving = capacity > file->map_slot;
  int32_t offset = file->map_offset;
  if (moving) {
    int32_t end = SFGetEOF(file->file);
    if (end < 0) return end;
    if (static_cast<int64_t>(end) + kSRHeaderSize + capacity > INT32_MAX) return kStatusOutOfRange;
    offset = end;
  }
  unsigned char* bytes = static_cast<unsigned char*>(BFLock(&file->map, 0));
  if (bytes == nullptr) return kSRStatusMapLocked;
  // The room after the entries is zeros on disk, whatever the buffer held there.
  const int32_t used = file->count * kSRMapEntrySize;
  std::memset(bytes + used, 0, static_cast<size_t>(capacity - used));
  const SRHeader header{kSRTypeMap, kSRBookkeepingId, static_cast<uint32_t>(file->count),
                        static_cast<uint32_t>(capacity)};
  int32_t status;
  if (moving) {
    // At the end of the file, header first (nothing names this place until 'mapl' does).
    status = SRWriteHeaderAt(file, offset, header);
    if (status >= 0) status = SFWriteAll(file->file, bytes, capacity, kSFFromCurrent, 0);
  } else {
    // In place, the entries before the count that names them: a map written only in part still
    // lists whole entries (entries are only added after the last one or changed where they are).
    status = SFWriteAll(file->file, bytes, capacity, kSFFromStart, offset + kSRHeaderSize);
    if (status >= 0) status = SRWriteHeaderAt(file, offset, header);
  }
  BFUnlock(&file->map);
  if (status < 0) return status;
  status = SRWriteHeaderAt(
      file, 0, SRHeader{kSRTypeMapLink, kSRBookkeepingId, static_cast<uint32_t>(offset), 0});
  if (status < 0) return status;
  const int32_t old_offset = file->map_offset;
  file->map_offset = offset;
  file->map_slot = capacity;
  file->flags &= ~kSRMapChanged;
  if (moving) {
    status = SRMarkDeleted(file, static_cast<uint32_t>(old_offset), true, kSRTypeMap,
                           kSRBookkeepingId, -1);
  }
  return status;
}

int32_t SRGetMapEntry(SRFile* file, int32_t index, SRMapEntry* out) {
  if (!SRIsOpen(file) || out == nullptr) return kStatusBadArgument;
  if (!SRHasMap(file)) return kStatusNotFound;
  if (index < 0 || index >= file->count) return kStatusBadArgument;
  *out = SRMapEntryAt(file, index);
  return kStatusOk;
}

}  // namespace korva
