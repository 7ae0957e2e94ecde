// Locations of the store interface and the storage files behind them. A location (StoreLocation,
// storage/storeif.h) is either a folder or an open storage file, chosen by what a
// file specification names on disk; these operations make and manage locations, and tell storage
// files from other files.
//
// Statuses: 0 success; those of file access and of the storage engine; kStoreNotStorageFile
// (0xff7fffea) for a file that is not a storage file; kSFStatusNoStorageFile (0xff7ffff1) for an
// operation that needs a location with a storage file.
#pragma once

#include <cstdint>

#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/storeif.h"

namespace korva {

// The location has no storage file.
constexpr int32_t kSFStatusNoStorageFile = StatusCode(0xff7ffff1u);

// Flag of SFCreateLocation: create a storage file (else a folder).
constexpr uint32_t kSFLocationStorageFile = 0x2;

// 1 when the file `spec` names opens for reading and its first 4 bytes, read big-endian, are
// '*BJM'; 0 when it opens but they are not (or it is shorter); file access's failure when it
// cannot be opened (-2 missing).
int32_t SFIsStorageFile(const FAFileSpec* spec);

// Sets `*stamp` to 0 and, when `*storage` is an open storage file, to its stamp. 0, or the
// engine's failure (kStatusBadArgument for a null pointer or a storage file that is not open).
int32_t SFGetStoreStamp(StorageFile* const* storage, uint32_t* stamp);

// Closes the storage file `*storage` (StoreClose), releases it (a storage file of SFOpenLocation)
// and sets `*storage` to null. 0 when it was null already; else the close's result.
int32_t SFCloseStore(StorageFile** storage);

// With kSFLocationStorageFile: creates a storage file at `spec` (StoreCreate, replacing a file of
// that name; `creator` and `file_type` go to file access). Otherwise makes sure a folder exists
// at `spec` (its folder, with the name as its last part when the file spec has one), creating it
// and any missing folder above it. 0 or the failure.
int32_t SFCreateLocation(const FAFileSpec* spec, uint32_t flags, uint32_t creator,
                         uint32_t file_type);

// Fills `location` for what `spec` names: nothing gives -2 (the location without a storage file
// and with an empty folder); a folder gives a folder location, result 0; a file must be a storage
// file (else kStoreNotStorageFile): it is opened with `open_flags` (StoreOpen, kStoreJournal and
// the like) into a StorageFile that the location then owns (SFCloseStore releases it), result 1.
// kStatusOutOfMemory when no StorageFile can be had; StoreOpen's failure.
int32_t SFOpenLocation(StoreLocation* location, const FAFileSpec* spec, uint32_t open_flags);
// As SFOpenLocation, except that a plain file (not a storage file) gives a folder location for
// the folder that holds it, and nothing gives an empty location; both result 0.
int32_t SFOpenLocationOf(StoreLocation* location, const FAFileSpec* spec, uint32_t open_flags);

// A location with a storage file: StoreFlush; a folder location: file access's volume flush.
int32_t SFFlushLocation(const StoreLocation* location);
// StoreHasChanges, StoreCommit and StoreRollback of the location's storage file;
// kSFStatusNoStorageFile for a location without one. SFRollbackLocation's storage file must be the
// one being journaled (else kStatusBadArgument).
int32_t SFLocationHasChanges(const StoreLocation* location);
int32_t SFCommitLocation(const StoreLocation* location, int32_t stamp);
int32_t SFRollbackLocation(const StoreLocation* location);

}  // namespace korva
