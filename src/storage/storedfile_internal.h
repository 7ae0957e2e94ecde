// Internals of the stored files shared by storedfile.cc (names, opening, closing), storedfile_io.cc
// (positions, reading, writing), storedfile_list.cc (the list tree), storedfile_copy.cc (import,
// export) and storedfile_check.cc.
//
// List block fields (format.h): flags at 0x14, entry count at 0x16, span at 0x18, first block
// number at 0x1C, parent at 0x20, the entries from 0x24.
#pragma once

#include <cstdint>

#include "storage/storedfile.h"

namespace korva {
namespace stored {

// ---- Handles
// -------------------------------------------------------------------------------------

inline bool IsHandle(const StoredFile* h) {
  return h != nullptr && h->tag == kStoredFileTag;
}
inline bool HasData(const StoredFile* h) {
  return IsHandle(h) && (h->flags & kStoredDataAccess) != 0 && h->data_access == kStoredDataReady;
}
// Whether the handle's open mode lets it write (mode 1 is reading only).
inline bool MayWrite(const StoredFile* h) {
  return (h->flags & 0x3) != kFAOpenRead;
}

// Keeps `status` as the handle's last error (when a handle is given) and as the engine's last
// stream error; returns it.
int32_t Keep(StoredFile* h, int32_t status);

// Looks `name` up in the directory: 0 with `*cluster` set, kStatusFileNotFound when it is not
// there, kStatusBadArgument for a null or empty name, or the index's failure.
int32_t DirectoryFind(StorageFile* file, const char* name, uint32_t* cluster);

// The open handles on the stored file whose cluster is at `cluster` (writers: those that may
// write).
int CountHandles(StorageFile* file, uint32_t cluster, bool writers_only);

// Brings the handle's state into its cluster: the current block marked changed, the header (with
// the length) into the owner data, the cursors' descriptors and the header into the cache.
int32_t SyncHandle(StoredFile* h);
// Unpins the current block (marking it changed first when it was) and forgets it.
void ReleaseCurrent(StoredFile* h);

// The local date and time as a day number and milliseconds since midnight in whole seconds.
void Now(uint16_t* date, uint32_t* time);

// ---- The list tree (storedfile_list.cc)
// ---------------------------------------------------------------

// A new empty root list block ('*LSR', leaf level, span 1) through the cache, marked changed.
// 0 with `*address` set, or the failure.
int32_t ListNewRoot(StorageFile* file, uint32_t* address);
// The address of data block `k` (k below the descriptor's block count) through the tree.
// kStoreBadBlockNumber for a k the tree does not hold; kStoreBadListBlock for a list block with the
// wrong tag; read failures.
int32_t ListFindBlock(StorageFile* file, const StoredListDescriptor& list, uint32_t k,
                      uint32_t* address);
// Appends the address of a new data block to the tree: into the last list block, or (when full)
// into a new list block beside it, the tree growing a level when the root is full. The
// descriptor's block count, capacity, root and last list block follow. 0 or the failure.
int32_t ListAppendBlock(StorageFile* file, StoredListDescriptor* list, uint32_t address);
// Frees every data block and list block of the tree at `root` (a data block only when it carries
// the '*DAT' tag and its own address, so that a damaged tree never frees a block in use), list
// blocks visited at most as many times as the file has blocks (kStoreDamaged past that). Returns
// the first failure; the rest is still freed.
int32_t ListFreeTree(StorageFile* file, uint32_t root);

}  // namespace stored
}  // namespace korva
