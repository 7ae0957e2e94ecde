// The stored-file path of the store interface: each operation calls the stored-file operation of
// the storage engine (storage/storedfile.h) of the same meaning.
//
// The open mode's access bits reach the engine (a read-only handle writes nothing; one handle that
// may write beside any number of readers); its other bits (file access's in-memory mode and the
// like) mean nothing to a stored file and are ignored.
#include "storage/storeif_stored.h"

#include "storage/storedfile.h"

namespace korva {
namespace {

StoredFile* Stored(SFHandle* handle) {
  return reinterpret_cast<StoredFile*>(handle);
}
const StoredFile* Stored(const SFHandle* handle) {
  return reinterpret_cast<const StoredFile*>(handle);
}

static_assert(offsetof(StoredFile, link) == offsetof(SFHandleHeader, link) &&
                  offsetof(StoredFile, tag) == offsetof(SFHandleHeader, tag),
              "a stored-file handle begins with the shared handle header");
static_assert(kStoredFileTag == kSFStoredFileTag, "one tag for stored-file handles");

}  // namespace

int32_t SFStoredCreate(StorageFile* storage, const char* leaf, uint32_t /*creator*/,
                       uint32_t file_type) {
  return StoreCreateFile(storage, leaf, kStoredKindInterface, file_type);
}

int32_t SFStoredDelete(StorageFile* storage, const char* leaf) {
  return StoreDeleteFile(storage, leaf);
}

SFHandle* SFStoredOpen(StorageFile* storage, const char* leaf, uint32_t mode) {
  return reinterpret_cast<SFHandle*>(StoreOpenFile(storage, leaf, mode));
}

size_t SFStoredHandleSize() {
  return sizeof(StoredFile);
}

int32_t SFStoredOpenInto(void* storage_bytes, StorageFile* storage, const char* leaf,
                         uint32_t mode) {
  return StoreOpenFileInto(storage, static_cast<StoredFile*>(storage_bytes), leaf, mode);
}

int32_t SFStoredCopyIn(StorageFile* storage, const char* leaf, const FAFileSpec* source,
                       uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                       int32_t chunk_size, SFProgressFunc progress, void* arg) {
  return StoreImportFile(storage, leaf, source, static_cast<uint16_t>(creator), file_type,
                         copy_flags, chunk_size, progress, arg);
}

int32_t SFStoredCopyOut(StorageFile* storage, const FAFileSpec* destination, const char* leaf,
                        uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                        int32_t chunk_size, SFProgressFunc progress, void* arg) {
  return StoreExportFile(storage, destination, leaf, creator, file_type, copy_flags, chunk_size,
                         progress, arg);
}

int32_t SFStoredClose(SFHandle* handle) {
  return StoreCloseFile(Stored(handle));
}

int32_t SFStoredSetPos(SFHandle* handle, int origin, int32_t offset) {
  return StoreSetPos(Stored(handle), origin, offset);
}

int32_t SFStoredGetPos(SFHandle* handle) {
  return StoreGetPos(Stored(handle));
}

int32_t SFStoredGetEOF(SFHandle* handle) {
  return StoreGetEOF(Stored(handle));
}

int32_t SFStoredRead(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset) {
  return StoreReadFile(Stored(handle), buffer, count, origin, offset);
}

int32_t SFStoredWrite(SFHandle* handle, const void* buffer, int32_t count, int origin,
                      int32_t offset) {
  return StoreWriteFile(Stored(handle), buffer, count, origin, offset);
}

int32_t SFStoredFlush(SFHandle* handle) {
  return StoreFlushFile(Stored(handle));
}

int32_t SFStoredGetError(const SFHandle* handle) {
  return StoreFileError(Stored(handle));
}

}  // namespace korva
