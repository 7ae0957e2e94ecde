// The pieces every operation of the resource-file layer shares: headers read and written at an
// offset, the map in memory (kept in the file's byte order; lookups convert the key instead), and
// marking a record deleted.
#include <cstdint>
#include <cstring>

#include "resources/resfile_internal.h"

namespace korva {

int32_t SRCloseHandle(SFHandle* handle) {
  int32_t status = SFClose(handle);
  if (status < 0) SFClose(handle);
  return status;
}

int32_t SRReadHeaderAt(SRFile* file, uint32_t offset, SRHeader* out) {
  if (offset > static_cast<uint32_t>(INT32_MAX)) return kSRStatusDamaged;
  unsigned char bytes[kSRHeaderSize];
  int32_t status =
      SFReadAll(file->file, bytes, kSRHeaderSize, kSFFromStart, static_cast<int32_t>(offset));
  if (status < 0) {
    // A header beyond the end is cut short however the file is held (a file kept in memory
    // refuses the position instead).
    const int32_t end = SFGetEOF(file->file);
    if (end >= 0 && static_cast<int64_t>(offset) + kSRHeaderSize > end) return kStatusEndOfFile;
    return status;
  }
  *out = SRDecodeHeader(bytes, SROtherOrder(file));
  return kStatusOk;
}

int32_t SRWriteHeaderAt(SRFile* file, int32_t offset, const SRHeader& header) {
  unsigned char bytes[kSRHeaderSize];
  SREncodeHeader(header, bytes, SROtherOrder(file));
  return SFWriteAll(file->file, bytes, kSRHeaderSize, kSFFromStart, offset);
}

int32_t SRDataFits(SRFile* file, uint32_t length) {
  int32_t position = SFGetPos(file->file);
  if (position < 0) return position;
  int32_t end = SFGetEOF(file->file);
  if (end < 0) return end;
  if (static_cast<int64_t>(length) > static_cast<int64_t>(end) - position) return kStatusEndOfFile;
  return kStatusOk;
}

// ---- The map in memory --------------------------------------------------------------------------

SRMapEntry SRMapEntryAt(const SRFile* file, int32_t index) {
  unsigned char bytes[kSRMapEntrySize];
  BFRead(&file->map, index * kSRMapEntrySize, bytes, kSRMapEntrySize);
  return SRDecodeMapEntry(bytes, SROtherOrder(file));
}

void SRSetMapEntryAt(SRFile* file, int32_t index, const SRMapEntry& entry) {
  unsigned char bytes[kSRMapEntrySize];
  SREncodeMapEntry(entry, bytes, SROtherOrder(file));
  BFWrite(&file->map, index * kSRMapEntrySize, bytes, kSRMapEntrySize);
  file->flags |= kSRMapChanged;
}

int32_t SRAddMapEntry(SRFile* file, const SRMapEntry& entry) {
  unsigned char bytes[kSRMapEntrySize];
  SREncodeMapEntry(entry, bytes, SROtherOrder(file));
  int32_t at = BFAppend(&file->map, bytes, kSRMapEntrySize);
  if (at < 0) return at;
  file->flags |= kSRMapChanged;
  return file->count++;
}

void SRDropLastMapEntry(SRFile* file, int32_t capacity, uint32_t changed) {
  --file->count;
  BFSetLength(&file->map, file->count * kSRMapEntrySize);
  // A shrink keeps the bytes in use and cannot fail in a way that matters: at worst the larger
  // block stays, and the map then moves at its next write.
  BFSetCapacity(&file->map, capacity);
  file->flags = (file->flags & ~kSRMapChanged) | changed;
}

namespace {

// How ScanMap compares an entry's type and id (raw, in the file's order) with the wanted ones.
enum class Match { kPattern, kExact };

// The first entry whose raw type and id match (kSRAnyType / kSRAnyId matching anything with
// Match::kPattern), whose raw type is not `skip_type` (0: none) and, with `match_length`, whose raw
// length is `raw_length`; or -1.
int32_t ScanMap(SRFile* file, uint32_t raw_type, uint32_t raw_id, Match match, uint32_t skip_type,
                bool match_length, uint32_t raw_length) {
  if (!SRHasMap(file) || file->count == 0) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(BFLock(&file->map, 0));
  if (p == nullptr) return -1;
  int32_t found = -1;
  for (int32_t i = 0; i < file->count; ++i, p += kSRMapEntrySize) {
    const uint32_t type = LoadNative32(p + kSRFieldType);
    const uint32_t id = LoadNative32(p + kSRFieldId);
    if (skip_type != 0 && type == skip_type) continue;
    const bool matches = match == Match::kExact ? type == raw_type && id == raw_id
                                                : SRMatches(raw_type, raw_id, type, id);
    if (!matches) continue;
    if (match_length && LoadNative32(p + kSRFieldLength) != raw_length) continue;
    found = i;
    break;
  }
  BFUnlock(&file->map);
  return found;
}

// A machine value in the file's order. kSRAnyType and kSRAnyId read the same in both orders.
uint32_t Raw(const SRFile* file, uint32_t value) {
  return SROtherOrder(file) ? Swap32(value) : value;
}

}  // namespace

int32_t SRFindMapEntry(SRFile* file, uint32_t type, uint32_t id, bool skip_deleted) {
  return ScanMap(file, Raw(file, type), Raw(file, id), Match::kPattern,
                 skip_deleted ? Raw(file, kSRTypeDeleted) : 0, false, 0);
}

int32_t SRFindMapEntryExact(SRFile* file, uint32_t type, uint32_t id) {
  return ScanMap(file, Raw(file, type), Raw(file, id), Match::kExact, 0, false, 0);
}

int32_t SRFindDeletedEntry(SRFile* file, uint32_t length) {
  return ScanMap(file, Raw(file, kSRTypeDeleted), kSRAnyId, Match::kPattern, 0, true,
                 Raw(file, length));
}

int32_t SRReadEntryHeader(SRFile* file, int32_t index, SRHeader* out) {
  SRMapEntry entry = SRMapEntryAt(file, index);
  SRHeader header;
  int32_t status = SRReadHeaderAt(file, entry.offset, &header);
  if (status < 0) return status;
  if (header.type != entry.type || header.id != entry.id || header.length != entry.length) {
    return kSRStatusDamaged;
  }
  *out = header;
  return kStatusOk;
}

int32_t SRMarkDeleted(SRFile* file, uint32_t offset, bool check, uint32_t type, uint32_t id,
                      int32_t entry) {
  SRHeader header;
  int32_t status = SRReadHeaderAt(file, offset, &header);
  if (status < 0) return status;
  if (check && (header.type != type || header.id != id)) return kStatusBadArgument;
  header.reserved = header.type;
  header.type = kSRTypeDeleted;
  status = SRWriteHeaderAt(file, static_cast<int32_t>(offset), header);
  if (status < 0) return status;
  if (entry >= 0) {
    SRMapEntry e = SRMapEntryAt(file, entry);
    e.type = kSRTypeDeleted;
    SRSetMapEntryAt(file, entry, e);
  }
  return kStatusOk;
}

}  // namespace korva
