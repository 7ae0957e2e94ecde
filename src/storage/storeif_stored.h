// The stored-file path of the store interface: the operations that a name operation on a location
// holding a storage file, and a handle operation on a handle tagged 'BJFH', are sent to. They sit
// between the store interface (storage/storeif.h) and the stored files of the storage engine.
//
// Name operations receive the storage file and the leaf name that the interface took from the
// file specification (SFLeafName, at most 63 characters). Handle operations receive handles whose
// tag is kSFStoredFileTag. Statuses are the engine's.
//
// Each operation is the stored-file operation of the engine (storage/storedfile.h). The open
// mode's access bits reach the engine (a read-only handle writes nothing; one handle that may
// write beside any number of readers); its other bits are ignored. Before StoreInit every
// operation answers kSFStatusEngineNotInitialised (0xff7fffe2), and reads and writes move 0 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/storeif.h"

namespace korva {

// ---- Names --------------------------------------------------------------------------------------

// Engine create of the stored file `leaf` with the kind value 1 and `file_type`; the creator is
// not used.
int32_t SFStoredCreate(StorageFile* storage, const char* leaf, uint32_t creator,
                       uint32_t file_type);
// Engine delete of `leaf` (-2 when it is not there).
int32_t SFStoredDelete(StorageFile* storage, const char* leaf);
// Engine open of `leaf`: a new handle tagged kSFStoredFileTag, or nullptr with the reason as the
// engine's last error (-2 for a missing stored file).
SFHandle* SFStoredOpen(StorageFile* storage, const char* leaf, uint32_t mode);
// The bytes of caller storage a stored-file handle needs.
size_t SFStoredHandleSize();
// Engine open into caller storage of at least SFStoredHandleSize() bytes.
int32_t SFStoredOpenInto(void* storage_bytes, StorageFile* storage, const char* leaf,
                         uint32_t mode);
// Engine import of the plain file `source` into the stored file `leaf`, and export of `leaf` to
// the plain file `destination`. Chunk size and progress as SFCopyIn (storage/storeif.h): the chunk
// size is FACopyChunkSize(chunk_size), a stop returns kStatusStopped. The import honours the copy
// flags 0x1000 (delete the stored file first) and 0x8000 (create it, the creator as kind value).
int32_t SFStoredCopyIn(StorageFile* storage, const char* leaf, const FAFileSpec* source,
                       uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                       int32_t chunk_size, SFProgressFunc progress, void* arg);
int32_t SFStoredCopyOut(StorageFile* storage, const FAFileSpec* destination, const char* leaf,
                        uint32_t creator, uint32_t file_type, uint32_t copy_flags,
                        int32_t chunk_size, SFProgressFunc progress, void* arg);

// ---- Handles ------------------------------------------------------------------------------------

// The stored-file operations of the same names, with the same arguments and results as the store
// interface's (storage/storeif.h); as there, a failing close leaves the handle allocated and a
// second close releases it. REQUIRES: SFHandleTag(handle) == kSFStoredFileTag.
int32_t SFStoredClose(SFHandle* handle);
int32_t SFStoredSetPos(SFHandle* handle, int origin, int32_t offset);
int32_t SFStoredGetPos(SFHandle* handle);
int32_t SFStoredGetEOF(SFHandle* handle);
int32_t SFStoredRead(SFHandle* handle, void* buffer, int32_t count, int origin, int32_t offset);
int32_t SFStoredWrite(SFHandle* handle, const void* buffer, int32_t count, int origin,
                      int32_t offset);
int32_t SFStoredFlush(SFHandle* handle);

// The engine's last error: the handle's own, or with nullptr the engine's last stored-file error
// (that of the last stored-file open, create, delete, read or write).
int32_t SFStoredGetError(const SFHandle* handle);

}  // namespace korva
