// Storage files: initialisation, create, open and close.
//
// The open of a storage file is built in layers, each undone by its own close:
//
//   StoreOpen          = block-file open (kStoreNoBuiltinCursor) + directory cursor + stored-file
//                        list + zero buffer
//   StoreOpenBlockFile = cache user + disk file + block 0 + root cluster + built-in cursor
//
// and the close runs them backwards; every close step runs even after a failure, and the result
// is the first failure.
#include "storage/store.h"

#include <cstring>

#include "platform/platform.h"
#include "storage/blocks.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/flushgroup.h"
#include "storage/journal.h"
#include "storage/store_internal.h"
#include "storage/storedfile.h"

namespace korva {
namespace {

// Makes the committed copy of block 0 the live fields (as a commit point does) when it differs;
// block 0 is then marked changed.
int32_t RecordCleanState(StorageFile* file) {
  uint32_t length = 0;
  int32_t status = BlockFileGetSize(&file->disk, &length);
  if (status != kStatusOk) return status;
  HeaderFields live = file->header.live;
  live.committed_used_end = live.used_end;
  live.committed_length = length;
  const HeaderFields& c = file->header.committed;
  if (std::memcmp(&live, &file->header.live, sizeof live) != 0 ||
      std::memcmp(&live, &c, sizeof live) != 0) {
    file->header.live = live;
    file->header.committed = live;
    file->header_changed = true;
  }
  return kStatusOk;
}

// Undoes a block-file open that got as far as an open disk file.
void AbandonOpen(StorageFile* file) {
  JournalDetach(file, false);
  ListRemove(&file->clusters, &file->root_cluster.link);
  CacheLeave(file);
  BlockFileClose(&file->disk);
}

}  // namespace

int32_t KeepStoreStatus(StorageFile* file, int32_t status) {
  if (file != nullptr) file->last_error = status;
  g_engine.last_store_error = status;
  return status;
}

int32_t StoreInit() {
  if (g_engine.initialised) return 0;
  g_engine.store_lock = OsCriticalCreate();
  g_engine.block_lock = OsCriticalCreate();
  int32_t main_status = GroupInit(&g_engine.main_group);
  int32_t journal_status = GroupInit(&g_engine.journal_group);
  if (g_engine.store_lock == nullptr || g_engine.block_lock == nullptr ||
      main_status != kStatusOk || journal_status != kStatusOk) {
    OsCriticalDelete(g_engine.store_lock);
    OsCriticalDelete(g_engine.block_lock);
    GroupRelease(&g_engine.main_group);
    GroupRelease(&g_engine.journal_group);
    g_engine.store_lock = nullptr;
    g_engine.block_lock = nullptr;
    return kStatusOutOfMemory;
  }
  ListInit(&g_engine.cache.overflow, kListKindCacheSlots);
  g_engine.cache.hash_divisor = kBlockSize;
  g_engine.initialised = true;
  return 1;
}

int32_t StoreShutdown() {
  if (!g_engine.initialised) return 0;
  g_engine.initialised = false;
  OsCriticalDelete(g_engine.store_lock);
  OsCriticalDelete(g_engine.block_lock);
  GroupRelease(&g_engine.main_group);
  GroupRelease(&g_engine.journal_group);
  g_engine.store_lock = nullptr;
  g_engine.block_lock = nullptr;
  return 1;
}

int32_t StoreCreateBlockFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                             uint32_t create_flags) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  StorageFile* file = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
  if (file == nullptr) return KeepStoreStatus(nullptr, kStatusOutOfMemory);
  int32_t status = BlockFileDelete(spec);
  if (status == kStatusOk) status = JournalDiscard(spec, true);
  if (status == kStatusOk) status = BlockFileCreate(spec, creator, file_type);
  if (status == kStatusOk) status = BlockFileOpen(&file->disk, spec);
  if (status == kStatusOk) {
    const uint32_t tag = (create_flags & kStoreCreateForFiles) != 0 ? kTagStoreFile : kTagBlockFile;
    uint8_t image[kBlockSize] = {};
    SetBlockTag(image, tag);
    SetBlockAddress(image, 0);
    status = BlockWrite(file, 0, image, kBlockSize);
    if (status == kStatusOk) {
      std::memset(image, 0, kBlockSize);
      SetBlockTag(image, kTagCluster);
      SetBlockAddress(image, kRootClusterAddress);
      status = BlockWrite(file, kRootClusterAddress, image, kBlockSize);
    }
    if (status == kStatusOk) {
      FileHeader& h = file->header;
      h = FileHeader{};
      h.tag = tag;
      h.live.block_size = kBlockSize;
      h.live.free_head = kNoBlock;
      h.live.used_end = kFirstFreeAddress;
      h.committed = h.live;
      status = BlockHeaderWrite(file, false);
    }
    const int32_t closed = BlockFileClose(&file->disk);
    if (status == kStatusOk) status = closed;
  }
  OsFree(file);
  return KeepStoreStatus(nullptr, status);
}

int32_t StoreCreate(StorageFile* file, const FAFileSpec* spec, uint32_t creator,
                    uint32_t file_type) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  int32_t status = StoreCreateBlockFile(spec, creator, file_type, kStoreCreateForFiles);
  if (status != kStatusOk) return KeepStoreStatus(file, status);
  StorageFile* f = file;
  if (f == nullptr) {
    f = static_cast<StorageFile*>(OsAllocClear(sizeof(StorageFile)));
    if (f == nullptr) return KeepStoreStatus(nullptr, kStatusOutOfMemory);
  }
  status = StoreOpenBlockFile(f, spec, kStoreNoBuiltinCursor);
  if (status == kStatusOk) {
    status = IndexDefine(f, nullptr, kDirectoryIndex, 0, kDirectoryKeyType, 0, kNoData);
    const int32_t closed = StoreCloseBlockFile(f);
    if (status == kStatusOk) status = closed;
  }
  if (f != file) OsFree(f);
  return KeepStoreStatus(file, status);
}

int32_t StoreOpenBlockFile(StorageFile* file, const FAFileSpec* spec, uint32_t flags) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  std::memset(static_cast<void*>(file), 0, sizeof(StorageFile));
  int32_t status = CacheEnter();
  if (status != kStatusOk) return KeepStoreStatus(file, status);
  status = BlockFileOpen(&file->disk, spec);
  if (status != kStatusOk) {
    CacheLeave(file);
    return KeepStoreStatus(file, status);
  }
  // Blocks are read at random far more often than the file's length changes: read them through a
  // view where the system gives one (a file without one reads as before).
  BlockFileMapForReading(&file->disk);
  ListInit(&file->clusters, kListKindClusters);
  ListInit(&file->stored_files, kListKindStoredFiles);
  status = BlockHeaderRead(file);
  if (status == kStatusOk) {
    const uint32_t tag = file->header.tag;
    if ((tag != kTagStoreFile && tag != kTagBlockFile) ||
        file->header.live.block_size != kBlockSize) {
      status = kStoreNotStorageFile;
    }
  } else if (status == kStatusEndOfFile) {
    // Shorter than a file header: no storage file. A read that came back short of a header the
    // file holds is the read's failure.
    uint32_t size = 0;
    if (BlockFileGetSize(&file->disk, &size) == kStatusOk && size < kFileHeaderSize) {
      status = kStoreNotStorageFile;
    }
  }
  // The journal is rolled back before anything is read through the cache, and block 0 read again.
  if (status == kStatusOk && (flags & kStoreJournal) != 0) {
    status = JournalAttach(file, spec);
    if (status == kStatusOk) status = BlockHeaderRead(file);
  }
  if (status == kStatusOk) status = ClusterOpen(file, &file->root_cluster, kRootClusterAddress);
  // Block 0's fields against the file: where they do not fit, the file stays readable but is not
  // written (an allocation would hand out a block in use).
  if (status == kStatusOk) {
    status = BlockHeaderCheck(file);
    if (status == kStoreDamaged) {
      file->header_damage = status;
      status = kStatusOk;
    }
  }
  if (status != kStatusOk) {
    AbandonOpen(file);
    return KeepStoreStatus(file, status);
  }
  file->open_flags = flags;
  file->write_mode = (flags & kStoreDeferred) != 0 ? kWriteModeDeferred : kWriteModeAll;
  if ((flags & kStoreJournal) != 0) file->write_mode = kWriteModeJournal;
  if ((flags & kStoreNoBuiltinCursor) == 0) {
    status = IndexOpen(file, nullptr, nullptr, kDirectoryIndex, 0);
    if (status != kStatusOk) {
      AbandonOpen(file);
      return KeepStoreStatus(file, status);
    }
  }
  if ((flags & kStoreJournal) != 0) {
    if (JournalIsOpenFor(file) && file->header_damage == kStatusOk) {
      status = JournalCommitPoint(file);
    }
  } else {
    // A journal left by an earlier journaled session is of no use once this one changes the file.
    status = JournalDiscard(spec, false);
  }
  if (status != kStatusOk) {
    StoreCloseBlockFile(file);
    return KeepStoreStatus(file, status);
  }
  return KeepStoreStatus(file, kStatusOk);
}

int32_t StoreCloseBlockFile(StorageFile* file) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!BlockFileIsOpen(&file->disk)) return KeepStoreStatus(file, kStatusBadArgument);
  int32_t first = kStatusOk;
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  // With journaling the close commits (keeping the stamp); the journal goes only when every step
  // succeeded, else the next journaled open rolls back to the last commit.
  const bool journaled = JournalIsOpenFor(file);
  // A file opened read only makes no commit point; what was changed is refused by the writes
  // below (and the journal is then kept).
  const bool damaged = file->header_damage != kStatusOk;
  if (journaled && !damaged) keep(StoreCommitWork(file, -1));
  while (ListLink* l = ListHead(&file->clusters)) {
    keep(ClusterClose(file, ListElement<ClusterContext>(l)));
    if (ListHead(&file->clusters) == l) ListRemove(&file->clusters, l);
  }
  // Without journaling a clean close is a commit point too, so that block 0's committed copy
  // always names the file's last sound state (a journal kept from an older session then no longer
  // matches it and is not rolled back).
  if (!journaled && !damaged) keep(RecordCleanState(file));
  keep(BlockHeaderWrite(file, true));
  keep(CacheFlush(file));
  GroupForget(&g_engine.main_group, &file->disk);
  GroupForget(&g_engine.journal_group, &file->disk);
  CacheLeave(file);
  keep(BlockFileClose(&file->disk));
  keep(JournalDetach(file, first == kStatusOk));
  return KeepStoreStatus(file, first);
}

int32_t StoreOpen(StorageFile* file, const FAFileSpec* spec, uint32_t flags) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  int32_t status = StoreOpenBlockFile(file, spec, flags | kStoreNoBuiltinCursor);
  if (status != kStatusOk) return status;
  file->store_flags = flags;
  status = IndexOpen(file, nullptr, &file->directory, kDirectoryIndex, 0);
  if (status == kStatusOk) {
    file->zero_buffer = static_cast<uint8_t*>(OsAllocClear(kZeroBufferSize));
    if (file->zero_buffer == nullptr) status = kStatusOutOfMemory;
  }
  if (status != kStatusOk) {
    StoreCloseBlockFile(file);
    return KeepStoreStatus(file, status);
  }
  return KeepStoreStatus(file, kStatusOk);
}

int32_t StoreClose(StorageFile* file) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!BlockFileIsOpen(&file->disk)) return KeepStoreStatus(file, kStatusBadArgument);
  int32_t status = StoredFileCloseAll(file);
  // A journaled file's blocks are written by the commit of the close, before-images first.
  if (!JournalIsOpenFor(file)) {
    const int32_t flushed = CacheFlush(file);
    if (status == kStatusOk) status = flushed;
  }
  const int32_t closed = StoreCloseBlockFile(file);
  if (status == kStatusOk) status = closed;
  OsFree(file->zero_buffer);
  file->zero_buffer = nullptr;
  return KeepStoreStatus(file, status);
}

int32_t StoreLastError() {
  // Read under the lock that every writer of the word holds.
  const EngineLock lock(EngineLayer::kStore);
  return g_engine.last_store_error;
}

int32_t StoreGetCacheStats(uint32_t out[4]) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  CacheStats stats;
  CacheGetStats(&stats);
  out[0] = stats.requests;
  out[1] = stats.hits;
  out[2] = stats.misses;
  out[3] = stats.write_backs;
  return kStatusOk;
}

}  // namespace korva
