// Finding and reading resources: the map search, the scan through the records, loading a
// resource's data, and the walk over every record.
//
// Every data length comes from a header in the file; before a block of that length is made or
// that many bytes are read, the rest of the file must hold them (SRDataFits). A scan and a walk
// move on by at least one header per step and stop at the end of the file or of 32-bit offsets,
// whatever lengths the headers claim.
#include <algorithm>
#include <cstdint>

#include "resources/resfile_internal.h"

namespace korva {
namespace {

// Scans the records from `position`: reads each header and returns 0 at the first that matches
// the key (filling it; the file is then on its data). Without `go_on` only the first record is
// looked at.
int32_t Scan(SRFile* file, SRHeader* key, int32_t position, bool go_on) {
  const int32_t end = SFGetEOF(file->file);
  if (end < 0) return end;
  for (;;) {
    // Nothing at all can be read at the end of the file: nothing matched.
    if (position >= end) return kStatusNotFound;
    unsigned char bytes[kSRHeaderSize];
    int32_t got = SFRead(file->file, bytes, kSRHeaderSize, kSFFromStart, position);
    if (got != kSRHeaderSize) {
      int32_t status = SFGetError(file->file, 0);
      return status < 0 ? status : kStatusEndOfFile;
    }
    SRHeader header = SRDecodeHeader(bytes, SROtherOrder(file));
    if (SRMatches(key->type, key->id, header.type, header.id)) {
      *key = header;
      return kStatusOk;
    }
    if (!go_on) return kStatusNotFound;
    int64_t next = static_cast<int64_t>(position) + kSRHeaderSize + header.length;
    if (next > INT32_MAX) return kStatusNotFound;
    position = static_cast<int32_t>(next);
  }
}

}  // namespace

int32_t SRFindResource(SRFile* file, SRHeader* key, uint32_t flags) {
  if (!SRIsOpen(file) || key == nullptr) return kStatusBadArgument;
  int32_t position;
  if ((flags & kSRFindInMap) != 0) {
    int32_t index = SRFindMapEntry(file, key->type, key->id, false);
    if (index >= 0) return SRReadEntryHeader(file, index, key);
    position = 0;  // not in the map: scan the whole file
  } else {
    position = SFGetPos(file->file);
    if (position < 0) return position;
  }
  return Scan(file, key, position, flags != 0);
}

int32_t SRGetResource(SRFile* file, SRHeader* key, uint32_t flags, MBHandle* out) {
  return SRGetResourceWithRoom(file, key, flags, 0, out);
}

int32_t SRGetResourceWithRoom(SRFile* file, SRHeader* key, uint32_t flags, size_t room,
                              MBHandle* out) {
  if (out == nullptr) return kStatusBadArgument;
  *out = nullptr;
  int32_t status = SRFindResource(file, key, flags);
  if (status < 0) return status;
  status = SRDataFits(file, key->length);
  if (status < 0) return status;
  MBHandle block = MBNewWithRoom(key->length, room);
  if (block == nullptr) return kStatusOutOfMemory;
  status =
      SFReadAll(file->file, MBLock(block), static_cast<int32_t>(key->length), kSFFromCurrent, 0);
  MBUnlock(block);
  if (status < 0) {
    MBDispose(block);
    return status;
  }
  *out = block;
  return kStatusOk;
}

int32_t SRLoadResource(SRFile* file, uint32_t type, uint32_t id, MBHandle* out, int32_t* length) {
  if (length != nullptr) *length = 0;
  SRHeader key{type, id, 0, 0};
  int32_t status = SRGetResource(file, &key, kSRFindInMap, out);
  if (status >= 0 && length != nullptr) *length = static_cast<int32_t>(key.length);
  return status;
}

int32_t SRReadResourceInto(SRFile* file, uint32_t type, uint32_t id, void* buffer, int32_t size) {
  if (size < 0 || (buffer == nullptr && size > 0)) return kStatusBadArgument;
  SRHeader key{type, id, 0, 0};
  int32_t status = SRFindResource(file, &key, kSRFindInMap);
  if (status < 0) return status;
  const int32_t n =
      static_cast<int32_t>(std::min<uint32_t>(key.length, static_cast<uint32_t>(size)));
  status = SRDataFits(file, static_cast<uint32_t>(n));
  if (status < 0) return status;
  status = SFReadAll(file->file, buffer, n, kSFFromCurrent, 0);
  return status < 0 ? status : n;
}

int32_t SRAppendResource(SRFile* file, SRHeader* key, uint32_t flags, BFBuffer* buffer, bool keep,
                         int32_t* length) {
  if (length != nullptr) *length = 0;
  if (!BFIsValid(buffer)) return kStatusBadArgument;
  int32_t status = SRFindResource(file, key, flags);
  if (status < 0) return status;
  status = SRDataFits(file, key->length);
  if (status < 0) return status;
  if (!keep) BFSetLength(buffer, 0);
  const int32_t before = BFLength(buffer);
  if (key->length > static_cast<uint32_t>(INT32_MAX - before)) return kStatusOutOfMemory;
  const int32_t n = static_cast<int32_t>(key->length);
  int32_t at = BFAppend(buffer, nullptr, n);
  if (at < 0) return at;
  status = SFReadAll(file->file, BFLock(buffer, at), n, kSFFromCurrent, 0);
  BFUnlock(buffer);
  if (status < 0) {
    BFSetLength(buffer, before);
    return status;
  }
  if (length != nullptr) *length = n;
  return kStatusOk;
}

int32_t SRReadData(SRFile* file, void* buffer, int32_t count) {
  if (!SRIsOpen(file)) return kStatusBadArgument;
  return SFReadAll(file->file, buffer, count, kSFFromCurrent, 0);
}

// ---- Walking ------------------------------------------------------------------------------------

void SRInitPos(SRPos* pos, uint32_t type, uint32_t id) {
  if (pos == nullptr) return;
  *pos = SRPos{0, type, id, 0, SRHeader{0, 0, 0, 0}};
}

int32_t SRNextResource(SRFile* file, SRPos* pos) {
  if (!SRIsOpen(file) || pos == nullptr) return kStatusBadArgument;
  while (pos->offset >= 0) {
    const int64_t next = static_cast<int64_t>(pos->offset) + pos->size;
    if (next > INT32_MAX) break;
    pos->offset = static_cast<int32_t>(next);
    unsigned char bytes[kSRHeaderSize];
    int32_t got = SFRead(file->file, bytes, kSRHeaderSize, kSFFromStart, pos->offset);
    if (got != kSRHeaderSize) {
      const int32_t status = SFGetError(file->file, 0);
      const int32_t end = SFGetEOF(file->file);
      if (end < 0) return end;
      // No whole header left in the file: its end (also when the position lies beyond it).
      if (static_cast<int64_t>(pos->offset) + kSRHeaderSize > end) break;
      // A whole header is there but the read failed or came back short: not the end.
      return status < 0 ? status : kStatusEndOfFile;
    }
    pos->header = SRDecodeHeader(bytes, SROtherOrder(file));
    pos->size = kSRHeaderSize + static_cast<int64_t>(pos->header.length);
    if (SRMatches(pos->type, pos->id, pos->header.type, pos->header.id)) return 0;
  }
  pos->offset = -1;
  return 1;
}

int32_t SRForEachResource(SRFile* file, const SRHeader* key, SRForEachFunc fn, void* context) {
  if (!SRIsOpen(file) || fn == nullptr) return kStatusBadArgument;
  SRPos pos;
  SRInitPos(&pos, key != nullptr ? key->type : kSRAnyType, key != nullptr ? key->id : kSRAnyId);
  for (;;) {
    int32_t status = SRNextResource(file, &pos);
    if (status == 1) return kStatusOk;
    if (status < 0) return status;
    const SRHeader header = pos.header;
    status = fn(file, &header, pos.offset, context);
    if (status < 0) return status;
  }
}

}  // namespace korva
