// Steps of the storage-file lifecycle shared by store.cc, store_commit.cc, the clusters and the
// stored files. Each runs under the store lock (and takes the block lock inside).
#pragma once

#include <cstdint>

namespace korva {

struct StorageFile;

// The result of a storage-file operation (create, open, flush, commit, rollback, close) kept as
// the file's last error (when a file is given) and as the engine's last store error; returns
// `status`. REQUIRES: the store lock is held.
int32_t KeepStoreStatus(StorageFile* file, int32_t status);

// The write order of a full flush: both flush groups begin; the before-image of every changed
// block of `file` is saved; the journal group ends (the journal reaches the disk); every changed
// block is written back; block 0 is written if changed; the storage file is flushed as the main
// group ends. No block is overwritten before its image is on disk. 0 or the first failure; a
// failure of an earlier write that nobody was told of (StorageFile::write_error) counts as one.
int32_t StoreWriteOrdered(StorageFile* file);

// The commit of `file` (StoreCommit and the close of a journaled file): every open stored file's
// state and every open cluster's descriptors and header into the cache, everything written in
// the order of StoreWriteOrdered, then (only when no block is left changed) the stamp (unless -1),
// the commit point, the storage file flushed, and the journal's interval ended. A failure before
// the commit point leaves the last commit as it was (and the journal holding its images).
int32_t StoreCommitWork(StorageFile* file, int32_t stamp);

}  // namespace korva
