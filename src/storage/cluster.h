// Clusters and index definitions. A cluster is a header block ('*CHK', format.h) that groups up to
// 24 B-tree indexes with 128 bytes of owner data. Every storage file has a root cluster at 1024,
// whose index 0 is the stored-file directory. This file opens, loads and closes clusters, defines
// and deletes the indexes in their slots, and opens and closes the cursors (btree.h) on them.
//
// A cluster argument of null means the root cluster of the storage file. Every operation runs
// under the engine's block lock and first answers kStoreNotInitialised when the engine's one-time
// initialisation has not run.
#pragma once

#include <cstdint>

#include "storage/btree.h"
#include "storage/format.h"
#include "storage/lockedlist.h"

namespace korva {

struct StorageFile;

// Cluster flags.
constexpr uint32_t kClusterHeaderChanged = 0x1;

// A cluster in memory. The root cluster's context is part of its StorageFile.
struct ClusterContext {
  ListLink link;         // in the storage file's list of open clusters
  uint32_t address;      // of the cluster header block
  uint32_t flags;        // kClusterHeaderChanged
  ClusterHeader header;  // the header's first 534 bytes in host form
  StorageFile* file;
  LockedList cursors;  // open cursors on this cluster's indexes
  // The header as ClusterWriteHeader last encoded it and that encoding (valid while
  // `encoded_valid`): the next write encodes only what changed since (an index's descriptor
  // after each change of the index) and writes the whole encoding, as a full encoding would.
  bool encoded_valid;
  ClusterHeader encoded_header;
  uint8_t encoded[kClusterHeaderSize];
};

// Flags of IndexSave and IndexClose.
constexpr uint32_t kIndexSaveAlways = 0x1;        // save even when the descriptor did not change
constexpr uint32_t kIndexSaveWriteThrough = 0x4;  // write the header through to disk

// Allocates a block and writes a cluster header there directly (before-image first) holding
// `length` bytes of owner data (at most 128; the rest zero) and no indexes; writes block 0 if
// changed. 0 with `*address` set; kStatusOutOfRange for a length outside 0 to 128; kIdxNoBlock.
int32_t ClusterCreate(StorageFile* file, const void* owner_data, int32_t length, uint32_t* address);
// Reads the header at `address` through the cache into `cluster` and adds it to the storage
// file's list of open clusters. 0; kIdxWrongTag for a block that is not a cluster header; read
// failures. REQUIRES: `cluster` is not open.
int32_t ClusterOpen(StorageFile* file, ClusterContext* cluster, uint32_t address);
// As ClusterOpen without joining the list.
int32_t ClusterLoad(StorageFile* file, ClusterContext* cluster, uint32_t address);
// Writes the cluster's header into the cache (with kCacheWriteThrough in `mode`: through to disk)
// and clears its changed mark. 0 or the failure.
int32_t ClusterWriteHeader(ClusterContext* cluster, uint32_t mode);
// Closes every open cursor of the cluster (each saving its descriptor), leaves the list of open
// clusters, writes the header into the cache, writes back every changed block of the storage
// file, writes block 0 if changed and asks for a flush of the disk file (main flush group).
// Returns the first failure; every step runs.
int32_t ClusterClose(StorageFile* file, ClusterContext* cluster);
// The working descriptor of an open cursor on index `index_number` if there is one, else the
// slot's. kStatusOutOfRange for a number outside 0 to 23; kIdxNotDefined for an unused slot.
int32_t ClusterGetIndex(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                        IndexDescriptor* out);

// Defines index `index_number`: a new empty root ('*BRO', leftmost child kNoBlock) and the
// descriptor (key length, key type, flags, data length, height 1, entry count 0); the count of
// definitions grows by one and the header is written into the cache (and block 0 without
// journaling). kStatusOutOfRange for a number outside 0 to 23 or a key and data length that make
// entries longer than 112 bytes; kIdxSlotInUse; kIdxNoBlock.
int32_t IndexDefine(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    uint32_t flags, uint32_t key_type, uint32_t key_length, uint32_t data_length);
// Deletes index `index_number` (-1: every defined index, stopping at the first failure): writes
// back the changed blocks, releases the tree (IdxReleaseTree, `veto` asked before each node),
// clears the slot and counts one definition less. kIdxNotDefined for an unused slot;
// kStoreIndexInUse while a cursor is open on the index.
int32_t IndexDelete(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    IdxReleaseVeto veto, void* arg);
// Opens `cursor` (null: the storage file's built-in cursor) on index `index_number`: copies the
// descriptor, sets the working flags (flags plus `mode`'s kIndexWriteThrough), picks the
// comparison and layout, positions before the first entry and joins the cluster's cursor list.
// Write-through is on when the storage file's write mode is 3, or 2 with kIndexWriteThrough.
// kStatusOutOfRange for a number outside 0 to 23 or a descriptor the engine cannot serve;
// kIdxNotDefined for an unused slot; kStatusBadArgument for a cursor open on this cluster already.
// REQUIRES: `cursor` is not open on another cluster.
int32_t IndexOpen(StorageFile* file, ClusterContext* cluster, IndexCursor* cursor,
                  int32_t index_number, uint32_t mode);
// Copies the working descriptor into its slot when it changed (or with kIndexSaveAlways), marks
// the header changed and writes it into the cache (through to disk with kIndexSaveWriteThrough).
int32_t IndexSave(IndexCursor* cursor, uint32_t flags);
// Saves the descriptor (as IndexSave) and leaves the cluster's cursor list; the root address of
// the cursor is cleared. 0 or the save's failure (the cursor is closed either way).
int32_t IndexClose(IndexCursor* cursor, uint32_t flags);
// The entry count of the open index, or kIdxNotDefined.
int64_t IndexGetCount(const IndexCursor* cursor);

// ---- Owner data, flushing, deleting and enumerating ---------------------------------------------
//
// Operations that take a cluster address (`address` not 0) use the open context of that cluster
// when the storage file has one open (its header is the current one), else a context read for the
// call.

// Copies up to `length` bytes (at most 128) of owner data into `out`: of `cluster` (null: the root
// cluster), or with `address` of the cluster there. Returns the bytes copied; kStatusBadArgument
// for a length below 1; the failures of reading the cluster.
int32_t ClusterReadOwnerData(StorageFile* file, ClusterContext* cluster, uint32_t address,
                             void* out, int32_t length);
// Copies up to `length` bytes (at most 128) of `data` into the owner data (as
// ClusterReadOwnerData picks the cluster), marks the header changed and writes it into the cache.
// Returns the bytes copied; kStatusBadArgument for a length below 1; read or write failures.
int32_t ClusterWriteOwnerData(StorageFile* file, ClusterContext* cluster, uint32_t address,
                              const void* data, int32_t length);
// The number of index definitions the cluster counts (null: the root cluster).
int32_t ClusterIndexCount(StorageFile* file, ClusterContext* cluster);

// Flag of ClusterFlush: write everything to disk, before-images and journal first.
constexpr uint32_t kClusterFlushToDisk = 0x4;
// Saves the descriptor of every open cursor of the cluster (null: the root cluster) and writes its
// header into the cache; with kClusterFlushToDisk then writes every changed block of the storage
// file to disk in the write order of a full flush (store_internal.h). 0 or the first failure.
int32_t ClusterFlush(StorageFile* file, ClusterContext* cluster, uint32_t flags);
// Deletes the cluster at `address`: every index it defines (`veto` asked before each node, as
// IndexDelete), then its block goes to the free list. kIdxNotDefined for the root cluster;
// kStatusSharingViolation while the cluster is open; the failures of reading it. The first failure
// is returned; the steps after it still run.
int32_t ClusterDelete(StorageFile* file, uint32_t address, IdxReleaseVeto veto, void* arg);

// Copies the working descriptor of the open `cursor` into `out`. 0, or kIdxNotDefined when the
// cursor is not open on a defined index.
int32_t IndexGetDescriptor(const IndexCursor* cursor, IndexDescriptor* out);

// An enumeration of a cluster's index definitions; the caller owns the record.
struct ClusterIndexIter {
  ClusterHeader header;     // the cluster's header as it was loaded
  int32_t next_slot;        // the slot the next ClusterNextIndex looks at first
  int32_t slot;             // the slot of `current`
  IndexDescriptor current;  // the descriptor ClusterNextIndex delivered last
};
// ClusterNextIndex's answer when no definition is left.
constexpr int32_t kClusterNoMoreIndexes = 32000;
// Loads the cluster at `address` (0: the root cluster) into `iter` without opening it and returns
// the number of definitions it counts; or the failure of reading it.
int32_t ClusterFirstIndex(StorageFile* file, ClusterIndexIter* iter, uint32_t address);
// Delivers the next defined index in slot order in `iter->current` (and its slot in `iter->slot`)
// and returns slot + 1, the descriptor's 1-based position among the 24 slots; kClusterNoMoreIndexes
// when none is left. Unused slots are passed over.
int32_t ClusterNextIndex(StorageFile* file, ClusterIndexIter* iter);
// Ends the enumeration (the iterator holds nothing to release; it is cleared).
void ClusterEndIndexes(StorageFile* file, ClusterIndexIter* iter);

}  // namespace korva
