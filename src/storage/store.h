// Storage files: the engine's one-time initialisation, creating, opening and closing a storage
// file. A StorageFile is one disk file of 1024-byte blocks (format.h) with its root cluster, its
// open clusters, cursors and stored files; the store interface holds it in a store location.
//
// Two kinds of file are made: a plain block file (block 0 tagged '*CLU': the root cluster and
// whatever indexes its owner defines) and a storage file for stored files ('*BJM', whose root
// cluster's index 0 is the directory of stored files).
//
// Lifecycle of a StorageFile record:
//
//     zero --StoreOpen / StoreOpenBlockFile--> open --StoreClose / StoreCloseBlockFile--> closed
//
// Every operation first answers kStoreNotInitialised when StoreInit has not run, then holds the
// store lock and inside it the block lock for its whole length (engine.h, docs/concurrency.md):
// operations on different storage files may be called from different threads at once and run
// one after the other. The result
// of create, open and close is also kept as the file's last error and as the engine's last store
// error.
#pragma once

#include <cstdint>

#include "fileaccess/filespec.h"
#include "storage/blockfile.h"
#include "storage/btree.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/format.h"
#include "storage/lockedlist.h"

namespace korva {

// Open flags.
constexpr uint32_t kStoreNoBuiltinCursor = 0x0002;     // the block-file open leaves index 0 alone
constexpr uint32_t kStoreWriteThroughMarked = 0x0010;  // indexes opened with this bit are written
                                                       // through in write mode 2
constexpr uint32_t kStoreJournal = 0x0100;             // before-images, commit and rollback
constexpr uint32_t kStoreDeferred = 0x0200;            // deferred writing (write mode 1)
constexpr uint32_t kStoreNoOrdinals = 0x0400;          // ordinals come back as 0
// Create flag: block 0 gets '*BJM' (a storage file for stored files); without it '*CLU'.
constexpr uint32_t kStoreCreateForFiles = 0x4000;

// Write modes.
constexpr int32_t kWriteModeJournal = 0;   // journaling
constexpr int32_t kWriteModeDeferred = 1;  // changes stay in the cache until a flush or close
constexpr int32_t kWriteModeMarked = 2;    // only indexes opened with 0x10 are written through
constexpr int32_t kWriteModeAll = 3;       // every change is written at the end of its operation

// The size of the zero buffer used to fill gaps when a stored file is written beyond its end.
constexpr int32_t kZeroBufferSize = 2000;

// The directory of a storage file for stored files: index 0 of the root cluster.
constexpr int32_t kDirectoryIndex = 0;
constexpr uint32_t kDirectoryKeyType = 5;

struct StorageFile {
  BlockFile disk;               // the open disk file
  FileHeader header;            // block 0 in host form
  ClusterContext root_cluster;  // the cluster header at 1024
  IndexCursor builtin_cursor;   // index 0 of the root cluster, opened by the block-file open
  LockedList clusters;          // open clusters
  bool header_changed;          // block 0 differs from the disk
  int32_t write_mode;           // kWriteMode...
  int32_t open_cursors;         // number of open cursors
  uint32_t open_flags;          // of the block-file open
  IndexCursor directory;        // the directory cursor, opened by StoreOpen
  int32_t last_error;
  LockedList stored_files;  // open stored files
  uint32_t store_flags;     // the flags the caller gave StoreOpen
  uint8_t* zero_buffer;     // kZeroBufferSize zero bytes (StoreOpen)
  // The first write of the disk file that failed since the last full flush reported one. Some
  // writes fail where nobody can be told (a block written back to make room in the cache, block
  // 0 after an allocation); their blocks stay changed and are written again, and the next full
  // flush (StoreFlush, StoreCommit, a stored file's flush or close) reports the failure once.
  int32_t write_error;
  // kStoreDamaged when block 0's fields did not fit the file at the open (BlockHeaderCheck): the
  // file is then read only, every allocation, free and write of it refused with this status.
  int32_t header_damage;
};

// The engine's one-time initialisation: creates the store lock, the block lock and the two flush
// groups. 1 when this call initialised the engine, 0 when it was already initialised,
// kStatusOutOfMemory when a lock could not be made (nothing is kept then).
int32_t StoreInit();
// Deletes the locks and flush groups. 1 when this call shut the engine down, 0 when it was not
// initialised. REQUIRES: no storage file is open and no thread is inside the engine.
int32_t StoreShutdown();

// Creates the block file `spec` names (deleting any file of that name first): block 0 with the tag
// ('*BJM' with kStoreCreateForFiles, else '*CLU') and the block size, an empty root cluster at
// 1024, free list empty, end of the used area 2048; the file is 2048 bytes and closed again.
// 0 or the failure of the file.
int32_t StoreCreateBlockFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                             uint32_t create_flags);
// Creates the storage file for stored files `spec` names, replacing any file of that name: a block
// file tagged '*BJM' whose root cluster defines index 0, the directory (key type 5, no data, no
// flags). `file` (optional) is the record used while it is open; without one the engine uses a
// temporary record. The new file is 34,816 bytes long (blocks 0 and 1, the directory's root at
// 2048 and 31 more reserved blocks) and closed again.
int32_t StoreCreate(StorageFile* file, const FAFileSpec* spec, uint32_t creator,
                    uint32_t file_type);

// The record of an open storage file must not move: its clusters, cursors and disk file point into
// it.
//
// Opens the block file `spec` names into `file`: reads block 0, opens the root cluster, records the
// flags (write mode 3, or 1 with kStoreDeferred) and, unless kStoreNoBuiltinCursor, opens index 0
// of the root cluster into the built-in cursor. With kStoreJournal (write mode 0) the journal is
// opened first, a left-over one rolled back (journal.h), and a commit point made; without it a
// left-over journal is deleted (unless kJournalKeepFile). kStoreNotStorageFile for a file whose
// block 0 is not a block file's (or that is shorter than a file header); kStatusBadArgument for
// kStoreJournal while another file is journaled; failures of the file (kStatusEndOfFile for a
// read of the header that came back short), the journal and the root cluster. On failure `file` is
// closed again. A block 0 whose fields do not fit the file (BlockHeaderCheck) does not fail the
// open: the file is opened read only (`header_damage` kStoreDamaged; no commit point is made).
// REQUIRES: `file` is not open (its memory need not be cleared).
int32_t StoreOpenBlockFile(StorageFile* file, const FAFileSpec* spec, uint32_t flags);
// Closes a block file: with journaling first commits (the stamp kept); closes every open cluster
// (each saving and writing), writes block 0 if changed and every changed block, leaves the block
// cache and closes the disk file; the journal is closed and deleted when every step succeeded
// (kJournalKeepFile keeps it), else kept for the next journaled open. Returns the first failure;
// every step runs and the record is closed afterwards.
int32_t StoreCloseBlockFile(StorageFile* file);

// Opens the storage file `spec` names into `file` (whose memory is cleared first): the block-file
// open with `flags` plus kStoreNoBuiltinCursor, then the directory cursor on index 0 of the root
// cluster, the list of open stored files and the zero buffer. 0 or the failure (the file is then
// closed again; kStatusOutOfMemory when the zero buffer cannot be had).
int32_t StoreOpen(StorageFile* file, const FAFileSpec* spec, uint32_t flags);
// Closes the storage file: every open stored file closed, every changed block written back (by
// the commit of a journaled file), the block file closed, the zero buffer released. Returns the
// first failure.
int32_t StoreClose(StorageFile* file);

// ---- Flushing, committing, rolling back
// -------------------------------------------------------------
//
// Journaling (kStoreJournal at the open, journal.h) makes a commit all-or-nothing: a crash before
// the next commit, or StoreRollback, brings the storage file back to its last commit.

// Writes every open stored file, cluster and changed block and flushes the disk file (before-
// images and journal first). 0 or the first failure.
int32_t StoreFlush(StorageFile* file);
// Writes everything (as StoreFlush) and makes a new commit point; `stamp` (unless -1) becomes the
// stamp of block 0. With journaling the journal is then emptied (kJournalKeepImages keeps it).
// 0 or the first failure; after a failure the last commit stays the one a rollback returns to.
int32_t StoreCommit(StorageFile* file, int32_t stamp);
// Brings the storage file being journaled back to its last commit: what the cache holds is
// dropped, the journal's images are written back, the header, the open clusters, cursors (set
// before their first entry) and stored files (their positions kept within their lengths) are read
// again, and the journal is emptied; stored files created since the commit leave their handles
// without data access (kStatusFileNotFound). 0; kStatusBadArgument when no storage file is
// journaled; the first failed write.
int32_t StoreRollback();
// Whether `file` is the storage file being journaled (the one StoreRollback acts on).
bool StoreIsJournaled(const StorageFile* file);
// 1 when anything of `file` is changed and not yet written (an open stored file's current block or
// header, an open cluster's header, an open cursor's descriptor, block 0, a cache slot), else 0.
int32_t StoreHasChanges(StorageFile* file);

// Bit of a saved mode: journaling was on.
constexpr int32_t kStoreModeJournaling = 0x8000;
// The current write mode, plus kStoreModeJournaling when before-images are being saved; turns the
// saving of before-images off and, with `clear`, sets write mode 0.
int32_t StoreSuspendMode(StorageFile* file, bool clear);
// Turns the saving of before-images back on exactly when `saved` has kStoreModeJournaling (and the
// file is journaled), and sets the write mode to the low 2 bits of `saved`. 0.
int32_t StoreRestoreMode(StorageFile* file, int32_t saved);
// The stamp of block 0 into `*stamp`. 0, or kStatusBadArgument for a file that is not open.
int32_t StoreGetStamp(StorageFile* file, uint32_t* stamp);
// Sets the process-wide journal options (kJournalNoImages, kJournalKeepFile, kJournalKeepImages)
// and returns the previous ones.
uint32_t StoreSetJournalOptions(uint32_t options);

// The engine's last store error.
int32_t StoreLastError();
// Copies the cache's counts of requests, hits, misses and write-backs into `out[0..3]`.
int32_t StoreGetCacheStats(uint32_t out[4]);

}  // namespace korva
