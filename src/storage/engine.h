// The storage engine's process-wide state, in one place: the initialisation flag, the store lock
// and the block lock, the two flush groups, the block cache, the before-image hook, the file door
// in use, the journal, and the last store and stream errors.
//
// Lock order: store lock, then block lock, then a flush group's lock or the list lock. The store
// lock is held for the whole of every storage-file and stored-file operation, the block lock for
// the whole of every block-layer operation (cache, allocation, clusters, indexes). Both are
// recursive. The initialisation flag is read without a lock: StoreInit must finish before any
// thread enters the engine.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "storage/blockfile.h"
#include "storage/cache.h"
#include "storage/flushgroup.h"
#include "storage/journal.h"

namespace korva {

struct StorageEngine {
  bool initialised;
  OsCritical* store_lock;
  OsCritical* block_lock;
  FlushGroup main_group;     // the storage files
  FlushGroup journal_group;  // the journal
  BlockCache cache;
  // Saves before-images; null while no journal is kept.
  BeforeImageHook before_image;
  // The file door (blockfile.h); null means the default implementation.
  const BlockFileMethods* file_methods;
  int32_t last_store_error;
  // The journal of the storage file being journaled (one at a time).
  JournalState journal;
  // The status of the last stored-file open, read or write (StoreFileError without a handle).
  int32_t last_stream_error;
};

extern StorageEngine g_engine;

// Holds the block lock for its scope. REQUIRES: the engine is initialised.
class BlockLockGuard {
 public:
  BlockLockGuard() { OsCriticalEnter(g_engine.block_lock); }
  ~BlockLockGuard() { OsCriticalLeave(g_engine.block_lock); }
  BlockLockGuard(const BlockLockGuard&) = delete;
  BlockLockGuard& operator=(const BlockLockGuard&) = delete;
};

// Holds the store lock for its scope. REQUIRES: the engine is initialised.
class StoreLockGuard {
 public:
  StoreLockGuard() { OsCriticalEnter(g_engine.store_lock); }
  ~StoreLockGuard() { OsCriticalLeave(g_engine.store_lock); }
  StoreLockGuard(const StoreLockGuard&) = delete;
  StoreLockGuard& operator=(const StoreLockGuard&) = delete;
};

}  // namespace korva
