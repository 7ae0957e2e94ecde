// The storage engine's process-wide state, in one place: the initialisation flag, the store lock
// and the block lock, the two flush groups, the block cache, the before-image hook, the file door
// in use, the journal, and the last store and stream errors.
//
// Lock order: store lock, then block lock, then a flush group's lock or the list lock. The store
// lock is held for the whole of every storage-file and stored-file operation, the block lock for
// the whole of every operation, block-layer ones (cache, allocation, clusters, indexes) and those
// alike: it guards every field below but the locks and the flag, every cached block image, block
// 0 of every storage file and every disk file the engine transfers through. Both are recursive
// (EngineLock takes them). The initialisation flag is read without a lock: StoreInit must finish
// before any thread enters the engine, StoreShutdown start only after every thread has left.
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

// The two layers an operation enters the engine at.
enum class EngineLayer {
  kBlock,  // cache, allocation, clusters, indexes: the block lock
  kStore,  // storage files and stored files: the store lock, then the block lock inside it
};

// Enters the engine for the scope of one operation. When the engine is initialised it holds the
// locks of `layer` until the end of the scope and tests true; otherwise it takes nothing and tests
// false, and the operation answers kStoreNotInitialised (or its own "nothing" value) at once:
//
//   const EngineLock lock(EngineLayer::kStore);
//   if (!lock) return kStoreNotInitialised;
//
// A storage-file or stored-file operation holds the block lock for its whole length as well as
// the store lock: it touches cached block images, block 0 and the disk file between its calls into
// the cache, and each of those touches must exclude every block-layer operation of another thread.
// Both locks are recursive, so operations that call one another enter again freely.
class EngineLock {
 public:
  explicit EngineLock(EngineLayer layer = EngineLayer::kBlock)
      : store_(layer == EngineLayer::kStore), entered_(g_engine.initialised) {
    if (!entered_) return;
    if (store_) OsCriticalEnter(g_engine.store_lock);
    OsCriticalEnter(g_engine.block_lock);
  }
  ~EngineLock() {
    if (!entered_) return;
    OsCriticalLeave(g_engine.block_lock);
    if (store_) OsCriticalLeave(g_engine.store_lock);
  }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;

  explicit operator bool() const { return entered_; }

 private:
  bool store_;
  bool entered_;
};

// The index operations check the engine through their cursor first and then hold the block lock.
using BlockLockGuard = EngineLock;

}  // namespace korva
