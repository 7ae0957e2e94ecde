// Stored files: import from a plain file and export to one, chunk by chunk, with progress.
#include "fileaccess/fileio.h"
#include "platform/platform.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/storedfile_internal.h"

namespace korva {
namespace {

// Tells the progress function; true when it asks to stop.
bool Stop(StoreProgressFunc progress, void* arg, int32_t done, int32_t total) {
  // A null progress function never stops a copy, and any nonzero answer does.
  return progress != nullptr && progress(arg, done, total) != 0;
}

// Whether a short read of file access ended at the end of the file (else it failed).
int32_t ShortReadStatus(FAHandle* source) {
  // No error and end of file both count as a normal end, so the caller's status stays good; any
  // other error is returned unchanged.
  const int32_t status = FALastError(source);
  return status == kStatusEndOfFile || status == kStatusOk ? kStatusOk : status;
}

// Closes a handle of the engine; one whose close failed is released by a second close.
int32_t CloseHandle(StoredFile* h) {
  // The first close's status is the one returned, so a failure is still reported when the second
  // close succeeds.
  const int32_t status = StoreCloseFile(h);
  if (status != kStatusOk) StoreCloseFile(h);
  return status;
}

}  // namespace

int32_t StoreImportFile(StorageFile* file, const char* name, const FAFileSpec* source,
                        uint16_t kind, uint32_t file_type, uint32_t flags, int32_t chunk_size,
                        StoreProgressFunc progress, void* arg) {
  // Held until the return, so the progress function runs under it too; the store calls below, such
  // as StoreWriteFile, take it again inside it.
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (source == nullptr) return kStatusBadArgument;
  int32_t status = kStatusOk;
  // With the replace flag, a name that is not there yet is no failure.
  if ((flags & kStoreImportReplace) != 0) {
    status = StoreDeleteFile(file, name);
    if (status != kStatusOk && status != kStatusFileNotFound) return status;
  }
  if ((flags & kStoreImportCreate) != 0) {
    status = StoreCreateFile(file, name, kind, file_type);
    if (status != kStatusOk) return status;
  }
  StoredFile* out = StoreOpenFile(file, name, kFAOpenReadWrite);
  if (out == nullptr) return StoreFileError(nullptr);
  FAHandle* in = FAOpen(source, kFAOpenRead);
  if (in == nullptr) {
    status = FALastError(nullptr);
    CloseHandle(out);
    return status;
  }
  const int32_t size = FACopyChunkSize(chunk_size);
  uint8_t* buffer = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(size)));
  const int32_t total = FAGetSize(in);
  if (buffer == nullptr) status = kStatusOutOfMemory;
  // A negative size is itself the failure status. From here on failures only set `status`, so that
  // every path reaches the one cleanup below the loop.
  if (status == kStatusOk && total < 0) status = total;
  // Progress is told -1 bytes before the first chunk, which lets it stop the copy before anything
  // moves.
  if (status == kStatusOk && Stop(progress, arg, -1, total)) status = kStatusStopped;
  int32_t done = 0;
  while (status == kStatusOk) {
    const int32_t n = FARead(in, buffer, size, kFAFromCurrent, 0);
    if (n > 0) {
      if (StoreWriteFile(out, buffer, n, kFAFromCurrent, 0) != n) {
        status = StoreFileError(out);
        break;
      }
      done += n;
      if (Stop(progress, arg, done, total)) status = kStatusStopped;
    }
    // Only a short read ends the loop normally: with chunks of 4096, a source of 8192 bytes takes
    // a third read that returns 0. A stop asked for on the last chunk is kept, not replaced by the
    // read's status.
    if (n < size) {
      if (status == kStatusOk) status = ShortReadStatus(in);
      break;
    }
  }
  OsFree(buffer);
  FAClose(in);
  const int32_t closed = CloseHandle(out);
  // The copy's own failure comes first; otherwise the close's counts, since a block whose write
  // failed earlier may be reported only there.
  return status != kStatusOk ? status : closed;
}

int32_t StoreExportFile(StorageFile* file, const FAFileSpec* destination, const char* name,
                        uint32_t creator, uint32_t file_type, uint32_t flags, int32_t chunk_size,
                        StoreProgressFunc progress, void* arg) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (destination == nullptr) return kStatusBadArgument;
  StoredFile* in = StoreOpenFile(file, name, kFAOpenRead);
  if (in == nullptr) return StoreFileError(nullptr);
  // Of the caller's flags only the replace bit passes through; opening for reading and writing is
  // always added.
  FAHandle* out = FACreateFile(destination, creator, file_type,
                               (flags & kFACreateReplace) | kFACreateOpen | kFAOpenReadWrite);
  if (out == nullptr) {
    const int32_t status = FALastError(nullptr);
    CloseHandle(in);
    return status;
  }
  const int32_t size = FACopyChunkSize(chunk_size);
  uint8_t* buffer = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(size)));
  const int32_t total = StoreGetEOF(in);
  int32_t status = buffer == nullptr ? kStatusOutOfMemory : kStatusOk;
  if (status == kStatusOk && Stop(progress, arg, -1, total)) status = kStatusStopped;
  int32_t done = 0;
  while (status == kStatusOk) {
    const int32_t n = StoreReadFile(in, buffer, size, kFAFromCurrent, 0);
    if (n > 0) {
      if (FAWrite(out, buffer, n, kFAFromCurrent, 0) != n) {
        status = FALastError(out);
        // A short write without an error must still fail, or a cut-off export would return
        // success.
        if (status == kStatusOk) status = kStatusDiskFull;
        break;
      }
      done += n;
      if (Stop(progress, arg, done, total)) status = kStatusStopped;
    }
    if (n < size) {
      // StoreReadFile leaves kStatusEndOfFile on the handle when it runs into the length, so that
      // status is the normal end here.
      const int32_t read = StoreFileError(in);
      if (status == kStatusOk && read != kStatusEndOfFile) status = read;
      break;
    }
  }
  OsFree(buffer);
  // The destination's close status counts because it was written; the source was only read, so its
  // own is dropped.
  const int32_t closed = FAClose(out);
  CloseHandle(in);
  return status != kStatusOk ? status : closed;
}

}  // namespace korva
