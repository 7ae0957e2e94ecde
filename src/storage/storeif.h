// The store interface: the one door through which resource files are created, deleted, opened,
// read and written, whatever holds them.
//
// A file is named by a StoreLocation and a file specification (fileaccess/filespec.h):
//   - no location (nullptr): the file specification names a plain file of file access;
//   - a location whose `storage` is null: a plain file, the file specification's leaf name in the
//     location's folder;
//   - a location whose `storage` holds an open storage file: a stored file inside it, named by the
//     file specification's leaf name (the stored-file path, storage/storeif_stored.h).
// Every operation on a name picks its path from the location; every operation on an open handle
// picks its path from the handle's kind tag ('FAFH' plain, 'BJFH' stored), so the callers use
// handles of both paths alike.
//
// Statuses: on the plain path those of file access (fileaccess/fileio.h): 0 success, negated
// Windows errors (-2 missing file, -3 missing folder, -80 file exists, ...), kStatusEndOfFile -38,
// kStatusBadArgument, kStatusOutOfMemory, kStatusStopped. On the stored-file path those of the
// storage engine.
//
// Last status. A caller that sees a short transfer, or an open that returned no handle, asks for
// the reason with SFGetError: with the handle, or with nullptr and the flags that say which path
// the failed open took (kSFErrorStored when its location held a storage file, else 0).
//
// Calling order: create (optional), open, any number of position, read, write and flush calls,
// close. The interface keeps no state and takes no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "korva/status.h"

namespace korva {

// An open storage file of the storage engine; only the engine sees its fields.
struct StorageFile;

// Where a file lives. The folder is in folder form: the folder field names it and the name field
// is empty ("\data\" + ""), since a file's spec in it is the folder spec with the name set.
//
//   field    meaning
//   storage  an open storage file that holds the files, or nullptr for a folder location
//   folder   the folder of a folder location (unused when `storage` is set)
struct StoreLocation {
  StorageFile* storage;
  FAFileSpec folder;
};

// ---- Handles ------------------------------------------------------------------------------------

// An open file of either path: a plain file handle of file access (FAHandle) or a stored file of
// the storage engine. Opaque to the callers; both kinds begin with SFHandleHeader.
struct SFHandle;

// The beginning that every open-handle record of the library shares: the link word that chains
// open handles into a list, then the four-character kind tag. The tag is the only thing the store
// interface reads in a handle.
//
//   OFFSET          SIZE           DESCRIPTION
//   0               pointer size   link to the next open handle of its list
//   pointer size    4              kind tag: 'FAFH' plain file, 'BJFH' stored file; 0 when closed
struct SFHandleHeader {
  void* link;
  uint32_t tag;
};
static_assert(offsetof(FAHandle, next) == offsetof(SFHandleHeader, link) &&
                  offsetof(FAHandle, tag) == offsetof(SFHandleHeader, tag),
              "a plain file handle begins with the shared handle header");

// The kind tags.
constexpr uint32_t kSFPlainFileTag = kFAHandleTag;  // 'FAFH'
constexpr uint32_t kSFStoredFileTag = 0x424a4648u;  // 'BJFH'

// The kind tag of `handle` (0 for nullptr). REQUIRES: `handle` addresses a handle record of
// either kind (open or closed), or is nullptr.
uint32_t SFHandleTag(const SFHandle* handle);

// Views of a plain file handle as a handle of the interface and back. SFPlainHandle gives nullptr
// for a handle that is not tagged 'FAFH'.
inline SFHandle* SFHandleOf(FAHandle* handle) {
  return reinterpret_cast<SFHandle*>(handle);
}
FAHandle* SFPlainHandle(SFHandle* handle);

// ---- Statuses -----------------------------------------------------------------------------------

// The storage engine is not initialised (StoreInit has not run): every stored-file operation
// answers this then (storage/storeif_stored.h).
constexpr int32_t kSFStatusEngineNotInitialised = StatusCode(0xff7fffe2u);

// Flags of SFGetError.
constexpr uint32_t kSFErrorStored = 0x2;  // the storage engine's last error, whatever the handle

// ---- Names --------------------------------------------------------------------------------------

// The size of every leaf-name buffer of the interface: at most 63 characters and a NUL.
constexpr int32_t kSFLeafNameSize = 64;

// Copies the leaf name of `spec` (the part of its name text behind the last '\' or ':', the whole
// text when it has neither) into `out`: at most size - 1 characters (the first ones of a longer
// leaf), then a NUL. Returns the number of characters copied; 0 with nothing written for a size
// below 1; kStatusBadArgument for a null spec or buffer.
int32_t SFLeafName(const FAFileSpec* spec, char* out, int32_t size);

// Builds in `out` the plain file specification that (location, spec) names: with a folder
// location, the location's folder with its name set to the leaf of `spec`; with no location, a
// copy of `spec`. Returns 0, or FASetFileSpec's failure. A location with a storage file:
// kStatusBadArgument, `out` untouched (a stored file has no plain file specification).
int32_t SFMakeSpec(const StoreLocation* location, const FAFileSpec* spec, FAFileSpec* out);

// ---- Operations on names ------------------------------------------------------------------------

// Creates a new empty file. `creator` and `file_type` are four-character codes (file access
// accepts and ignores them; the stored-file path keeps the type). 0, or the path's failure (-80
// when a plain file of that name exists).
int32_t SFCreate(const StoreLocation* location, const FAFileSpec* spec, uint32_t creator,
                 uint32_t file_type);

// Deletes the file; a missing plain file is success. 0 or the path's failure.
int32_t SFDelete(const StoreLocation* location, const FAFileSpec* spec);

// Opens the existing file with `mode` (the open flags of file access, cut to their low 16 bits:
// kFAOpenRead, kFAOpenWrite, 0 or kFAOpenReadWrite for both, kFAOpenInMemory, ...). On success
// returns a new handle owned by the caller until SFClose, positioned at 0. On failure returns
// nullptr; SFGetError(nullptr, kSFErrorStored when `location` holds a storage file, else 0) gives
// the reason (-2 for a missing plain file).
SFHandle* SFOpen(const StoreLocation* location, const FAFileSpec* spec, uint32_t mode);

// The bytes of caller storage that SFOpenInto needs for a file of `location`.
size_t SFHandleSize(const StoreLocation* location);

// As SFOpen into `storage`, memory the caller owns (`size` bytes, aligned for a pointer, not to
// move while open): on success returns 0 and the open handle is static_cast<SFHandle*>(storage);
// SFClose closes it without freeing the storage. On failure returns the status and the storage
// holds no open handle. kStatusBadArgument when `size` is below SFHandleSize(location).
int32_t SFOpenInto(void* storage, size_t size, const StoreLocation* location,
                   const FAFileSpec* spec, uint32_t mode);

// Told (arg, -1, total length of the source) before the first chunk of a copy and (arg, bytes
// copied so far, total length) after each chunk; a non-zero answer stops the copy, which then
// returns kStatusStopped (0xff7ffff9).
using SFProgressFunc = FAProgressFunc;

// Copies the plain file `source` into the file (location, spec). `copy_flags` are file access's
// copy flags on the plain path (kFACreateReplace replaces an existing file, kFACreateAppend
// appends to it; with neither an existing file fails with -80). The chunk size: a positive
// request up to 2,097,152 bytes unchanged, a larger one 2,097,152; 0 gives 1,048,576; a negative
// one 1,997,152 (FACopyChunkSize). `progress` (optional) as SFProgressFunc says. On the plain path
// `creator` and `file_type` are not used. 0 or the first failure.
int32_t SFCopyIn(const StoreLocation* location, const FAFileSpec* spec, const FAFileSpec* source,
                 uint32_t creator, uint32_t file_type, uint32_t copy_flags, int32_t chunk_size,
                 SFProgressFunc progress, void* arg);

// Copies the file (location, spec) to the plain file `destination`; arguments as SFCopyIn.
int32_t SFCopyOut(const StoreLocation* location, const FAFileSpec* destination,
                  const FAFileSpec* spec, uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                  int32_t chunk_size, SFProgressFunc progress, void* arg);

// ---- Operations on handles ----------------------------------------------------------------------
//
// A handle tagged 'BJFH' goes to the stored-file path, every other one (also nullptr, or a closed
// handle) to file access, which refuses a handle that is null or not open with kStatusBadArgument.

// Closes the handle; a handle that SFOpen allocated is released (not one of SFOpenInto). 0 or the
// failure: a failing close leaves the handle allocated and tagged, and a second SFClose releases
// it (on both paths).
int32_t SFClose(SFHandle* handle);

// Position origins.
constexpr int kSFFromStart = kFAFromStart;      // 0
constexpr int kSFFromCurrent = kFAFromCurrent;  // 1
constexpr int kSFFromEnd = kFAFromEnd;          // 2

// Positions at `offset` from `origin`. 0 or the failure.
int32_t SFSetPos(SFHandle* handle, int origin, int32_t offset);
// The current position, or a negative status.
int32_t SFGetPos(SFHandle* handle);
// The length of the file in bytes, or a negative status.
int32_t SFGetEOF(SFHandle* handle);

// Positions as SFSetPos(origin, offset) would (origin kSFFromCurrent with offset 0 transfers at
// the current position), then reads up to `count` bytes into `buffer` / writes `count` bytes from
// it. Returns the number of bytes moved; after fewer than `count`, SFGetError(handle, 0) says why
// (kStatusEndOfFile for a read at the end of the file).
int32_t SFRead(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset);
int32_t SFWrite(SFHandle* handle, const void* buffer, int32_t count, int origin, int32_t offset);

// As SFRead and SFWrite; 0 when exactly `count` bytes moved, else SFGetError(handle, 0) (so a
// read at the end of the file gives kStatusEndOfFile).
int32_t SFReadAll(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset);
int32_t SFWriteAll(SFHandle* handle, const void* buffer, int32_t count, int origin, int32_t offset);

// Writes what is buffered for the file to the disk. 0 or the failure.
int32_t SFFlush(SFHandle* handle);

// The last error: the storage engine's when `flags` has kSFErrorStored or the handle is a stored
// file, file access's otherwise; with a handle that handle's own last status, with nullptr the
// path's last status.
int32_t SFGetError(const SFHandle* handle, uint32_t flags);

}  // namespace korva
