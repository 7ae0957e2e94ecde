// Locations of the store interface (storage/storeif_location.h).
#include "storage/storeif_location.h"

#include <cstring>

#include "fileaccess/fileio.h"
#include "fileaccess/folders.h"
#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/store.h"

namespace korva {
namespace {

bool HasStorage(const StoreLocation* location) {
  return location != nullptr && location->storage != nullptr;
}

// `spec` in folder form (the folder naming it, the name empty) into `out`.
int32_t FolderForm(const FAFileSpec* spec, FAFileSpec* out) {
  *out = *spec;
  return FANormalize(out, true);
}

// The shared part of the two opens; `of` selects SFOpenLocationOf.
int32_t OpenLocation(StoreLocation* location, const FAFileSpec* spec, uint32_t open_flags,
                     bool of) {
  if (location == nullptr || spec == nullptr) return kStatusBadArgument;
  // Cleared before the disk is looked at, so a later failure leaves the location without a storage
  // file. A storage file it still holds is not closed here; close it first with SFCloseStore.
  location->storage = nullptr;
  const int32_t exists = FAExists(spec);
  if (exists < 0) return exists;
  if (exists == 0) {
    location->folder = FAFileSpec{};
    return of ? kStatusOk : kStatusFileNotFound;
  }
  // FAExists tells a folder (2) from a file (1); only a file goes on to the tag test.
  if (exists == 2) return FolderForm(spec, &location->folder);
  const int32_t is_storage = SFIsStorageFile(spec);
  if (is_storage < 0) return is_storage;
  if (is_storage == 0) {
    if (!of) return kStoreNotStorageFile;
    location->folder = *spec;
    // Blanking the name turns the copied file specification into one for the folder that holds the
    // file.
    location->folder.name[0] = '\0';
    return kStatusOk;
  }
  // The location takes ownership only after StoreOpen succeeds; until then a failure has to free
  // the block here.
  StorageFile* file = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
  if (file == nullptr) return kStatusOutOfMemory;
  const int32_t status = StoreOpen(file, spec, open_flags);
  if (status != kStatusOk) {
    OsFree(file);
    return status;
  }
  location->storage = file;
  // 1 rather than kStatusOk lets the caller tell a storage file from a folder. location->folder is
  // not written on this path.
  return 1;
}

}  // namespace

int32_t SFIsStorageFile(const FAFileSpec* spec) {
  FAHandle* handle = FAOpen(spec, kFAOpenRead);
  if (handle == nullptr) return FALastError(nullptr);
  uint8_t tag[4];
  const int32_t n = FARead(handle, tag, sizeof tag, kFAFromStart, 0);
  FAClose(handle);
  // The count is tested first, so a short or failed read gives 0 without looking at unset tag
  // bytes.
  return n == static_cast<int32_t>(sizeof tag) && LoadBE32(tag) == kTagStoreFile ? 1 : 0;
}

int32_t SFGetStoreStamp(StorageFile* const* storage, uint32_t* stamp) {
  if (stamp == nullptr) return kStatusBadArgument;
  *stamp = 0;
  if (storage == nullptr) return kStatusBadArgument;
  if (*storage == nullptr) return kStatusOk;
  return StoreGetStamp(*storage, stamp);
}

int32_t SFCloseStore(StorageFile** storage) {
  if (storage == nullptr) return kStatusBadArgument;
  if (*storage == nullptr) return kStatusOk;
  const int32_t status = StoreClose(*storage);
  // Freed even when the close fails, so `*storage` ends up null either way and the returned status
  // is the only trace of the failure.
  OsFree(*storage);
  *storage = nullptr;
  return status;
}

int32_t SFCreateLocation(const FAFileSpec* spec, uint32_t flags, uint32_t creator,
                         uint32_t file_type) {
  if (spec == nullptr) return kStatusBadArgument;
  if ((flags & kSFLocationStorageFile) != 0) return StoreCreate(nullptr, spec, creator, file_type);
  FAFileSpec folder;
  int32_t status = FolderForm(spec, &folder);
  if (status != kStatusOk) return status;
  const int32_t exists = FAExists(&folder);
  if (exists == 2) return kStatusOk;
  // A missing parent folder is no obstacle, because FACreateFolder below also makes the folders
  // above.
  if (exists < 0 && exists != kStatusPathNotFound) return exists;
  if (exists == 1) return kStatusAlreadyExists;
  return FACreateFolder(&folder, true);
}

int32_t SFOpenLocation(StoreLocation* location, const FAFileSpec* spec, uint32_t open_flags) {
  return OpenLocation(location, spec, open_flags, false);
}

int32_t SFOpenLocationOf(StoreLocation* location, const FAFileSpec* spec, uint32_t open_flags) {
  return OpenLocation(location, spec, open_flags, true);
}

int32_t SFFlushLocation(const StoreLocation* location) {
  if (location == nullptr) return kStatusBadArgument;
  if (HasStorage(location)) return StoreFlush(location->storage);
  // A folder location has no single file to flush, so the volume flush takes no argument from it.
  return FAFlushVolume();
}

int32_t SFLocationHasChanges(const StoreLocation* location) {
  // HasStorage accepts null, so a null location gets this status too, whereas SFFlushLocation
  // answers kStatusBadArgument.
  if (!HasStorage(location)) return kSFStatusNoStorageFile;
  return StoreHasChanges(location->storage);
}

int32_t SFCommitLocation(const StoreLocation* location, int32_t stamp) {
  if (!HasStorage(location)) return kSFStatusNoStorageFile;
  return StoreCommit(location->storage, stamp);
}

int32_t SFRollbackLocation(const StoreLocation* location) {
  if (!HasStorage(location)) return kSFStatusNoStorageFile;
  // StoreRollback takes no storage file, so this test keeps one location from rolling back the
  // journal of another.
  if (!StoreIsJournaled(location->storage)) return kStatusBadArgument;
  return StoreRollback();
}

}  // namespace korva
