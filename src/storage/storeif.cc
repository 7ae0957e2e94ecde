// The store interface: the choice of path for every operation, and the two plain-file paths (no
// location, folder location) on top of file access.
//
// Path choice for an operation on a name (a FAFileSpec):
//   1. a location with a storage file: the stored-file path, with the leaf name of the FAFileSpec;
//   2. a folder location: file access with the folder's FAFileSpec, its name set to that leaf;
//   3. no location: file access with the FAFileSpec unchanged.
// Path choice for an operation on a handle: its kind tag; 'BJFH' goes to the stored-file path,
// anything else to file access (which refuses what is not one of its open handles).
#include "storage/storeif.h"

#include <cstring>

#include "storage/storeif_stored.h"

namespace korva {
namespace {

bool IsStored(const StoreLocation* location) {
  return location != nullptr && location->storage != nullptr;
}

bool IsStoredHandle(const SFHandle* handle) {
  return SFHandleTag(handle) == kSFStoredFileTag;
}

FAHandle* AsPlain(SFHandle* handle) {
  return reinterpret_cast<FAHandle*>(handle);
}
const FAHandle* AsPlain(const SFHandle* handle) {
  return reinterpret_cast<const FAHandle*>(handle);
}

// The plain spec that (location, spec) names into `out`; `*use` points at it, or at `spec` itself
// when there is no location. REQUIRES: the location holds no storage file.
int32_t PlainSpec(const StoreLocation* location, const FAFileSpec* spec, FAFileSpec* out,
                  const FAFileSpec** use) {
  if (spec == nullptr) return kStatusBadArgument;
  if (location == nullptr) {
    *use = spec;
    return kStatusOk;
  }
  char leaf[kSFLeafNameSize];
  SFLeafName(spec, leaf, sizeof leaf);
  int32_t status = FASetFileSpec(out, &location->folder, kFASpecSetName, 0, nullptr, leaf);
  if (status < 0) return status;
  *use = out;
  return kStatusOk;
}

// The leaf name of `spec` for the stored-file path; false for a null spec.
bool StoredLeaf(const FAFileSpec* spec, char* leaf) {
  if (spec == nullptr) return false;
  SFLeafName(spec, leaf, kSFLeafNameSize);
  return true;
}

}  // namespace

uint32_t SFHandleTag(const SFHandle* handle) {
  if (handle == nullptr) return 0;
  uint32_t tag;
  std::memcpy(&tag, reinterpret_cast<const unsigned char*>(handle) + offsetof(SFHandleHeader, tag),
              sizeof tag);
  return tag;
}

FAHandle* SFPlainHandle(SFHandle* handle) {
  return SFHandleTag(handle) == kSFPlainFileTag ? AsPlain(handle) : nullptr;
}

// ---- Names --------------------------------------------------------------------------------------

int32_t SFLeafName(const FAFileSpec* spec, char* out, int32_t size) {
  if (spec == nullptr || out == nullptr) return kStatusBadArgument;
  if (size < 1) return 0;
  // The name field holds at most 63 characters and its NUL; a field without a NUL is read to its
  // end.
  const char* name = spec->name;
  const void* end = std::memchr(name, '\0', sizeof spec->name);
  size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - name)
                                 : sizeof spec->name;
  size_t start = length;
  while (start > 0 && name[start - 1] != '\\' && name[start - 1] != ':') --start;
  size_t n = length - start;
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(out, name + start, n);
  out[n] = '\0';
  return static_cast<int32_t>(n);
}

int32_t SFMakeSpec(const StoreLocation* location, const FAFileSpec* spec, FAFileSpec* out) {
  if (spec == nullptr || out == nullptr) return kStatusBadArgument;
  // A stored file has no plain file specification.
  if (IsStored(location)) return kStatusBadArgument;
  if (location == nullptr) {
    std::memmove(out, spec, sizeof *out);
    return kStatusOk;
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  std::memcpy(out, use, sizeof *out);
  return kStatusOk;
}

// ---- Operations on names ------------------------------------------------------------------------

int32_t SFCreate(const StoreLocation* location, const FAFileSpec* spec, uint32_t creator,
                 uint32_t file_type) {
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return kStatusBadArgument;
    return SFStoredCreate(location->storage, leaf, creator, file_type);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  return FACreate(use, creator, file_type);
}

int32_t SFDelete(const StoreLocation* location, const FAFileSpec* spec) {
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return kStatusBadArgument;
    return SFStoredDelete(location->storage, leaf);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  return FADelete(use);
}

SFHandle* SFOpen(const StoreLocation* location, const FAFileSpec* spec, uint32_t mode) {
  mode &= 0xffffu;
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return nullptr;
    return SFStoredOpen(location->storage, leaf, mode);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  if (PlainSpec(location, spec, &folder_spec, &use) < 0) {
    // Let file access record why, so that SFGetError(nullptr, 0) tells it.
    return SFHandleOf(FAOpen(nullptr, mode));
  }
  return SFHandleOf(FAOpen(use, mode));
}

size_t SFHandleSize(const StoreLocation* location) {
  return IsStored(location) ? SFStoredHandleSize() : sizeof(FAHandle);
}

int32_t SFOpenInto(void* storage, size_t size, const StoreLocation* location,
                   const FAFileSpec* spec, uint32_t mode) {
  mode &= 0xffffu;
  if (storage == nullptr || size < SFHandleSize(location) || size == 0) return kStatusBadArgument;
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return kStatusBadArgument;
    return SFStoredOpenInto(storage, location->storage, leaf, mode);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  return FAOpenInto(static_cast<FAHandle*>(storage), use, mode);
}

int32_t SFCopyIn(const StoreLocation* location, const FAFileSpec* spec, const FAFileSpec* source,
                 uint32_t creator, uint32_t file_type, uint32_t copy_flags, int32_t chunk_size,
                 SFProgressFunc progress, void* arg) {
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return kStatusBadArgument;
    return SFStoredCopyIn(location->storage, leaf, source, creator, file_type, copy_flags,
                          chunk_size, progress, arg);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  return FACopy(use, source, copy_flags, chunk_size, progress, arg);
}

int32_t SFCopyOut(const StoreLocation* location, const FAFileSpec* destination,
                  const FAFileSpec* spec, uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                  int32_t chunk_size, SFProgressFunc progress, void* arg) {
  if (IsStored(location)) {
    char leaf[kSFLeafNameSize];
    if (!StoredLeaf(spec, leaf)) return kStatusBadArgument;
    return SFStoredCopyOut(location->storage, destination, leaf, creator, file_type, copy_flags,
                           chunk_size, progress, arg);
  }
  FAFileSpec folder_spec;
  const FAFileSpec* use = nullptr;
  int32_t status = PlainSpec(location, spec, &folder_spec, &use);
  if (status < 0) return status;
  return FACopy(destination, use, copy_flags, chunk_size, progress, arg);
}

// ---- Operations on handles ----------------------------------------------------------------------

int32_t SFClose(SFHandle* handle) {
  if (IsStoredHandle(handle)) return SFStoredClose(handle);
  return FAClose(AsPlain(handle));
}

int32_t SFSetPos(SFHandle* handle, int origin, int32_t offset) {
  if (IsStoredHandle(handle)) return SFStoredSetPos(handle, origin, offset);
  return FASetPos(AsPlain(handle), origin, offset);
}

int32_t SFGetPos(SFHandle* handle) {
  if (IsStoredHandle(handle)) return SFStoredGetPos(handle);
  return FAGetPos(AsPlain(handle));
}

int32_t SFGetEOF(SFHandle* handle) {
  if (IsStoredHandle(handle)) return SFStoredGetEOF(handle);
  return FAGetSize(AsPlain(handle));
}

int32_t SFRead(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset) {
  if (IsStoredHandle(handle)) return SFStoredRead(handle, buffer, count, origin, offset);
  return FARead(AsPlain(handle), buffer, count, origin, offset);
}

int32_t SFWrite(SFHandle* handle, const void* buffer, int32_t count, int origin, int32_t offset) {
  if (IsStoredHandle(handle)) return SFStoredWrite(handle, buffer, count, origin, offset);
  return FAWrite(AsPlain(handle), buffer, count, origin, offset);
}

int32_t SFReadAll(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset) {
  if (SFRead(handle, buffer, count, origin, offset) == count) return kStatusOk;
  int32_t status = SFGetError(handle, 0);
  // A short transfer is a failure even when the path left no reason behind.
  return status < 0 ? status : kStatusEndOfFile;
}

int32_t SFWriteAll(SFHandle* handle, const void* buffer, int32_t count, int origin,
                   int32_t offset) {
  if (SFWrite(handle, buffer, count, origin, offset) == count) return kStatusOk;
  int32_t status = SFGetError(handle, 0);
  return status < 0 ? status : kStatusDiskFull;
}

int32_t SFFlush(SFHandle* handle) {
  if (IsStoredHandle(handle)) return SFStoredFlush(handle);
  return FAFlush(AsPlain(handle));
}

int32_t SFGetError(const SFHandle* handle, uint32_t flags) {
  if ((flags & kSFErrorStored) != 0 || IsStoredHandle(handle)) {
    return SFStoredGetError(IsStoredHandle(handle) ? handle : nullptr);
  }
  return FALastError(AsPlain(handle));
}

}  // namespace korva
