// Storage files: the ordered full flush, flush, commit, rollback, the changed test, the write
// modes, the stamp and the journal options.
#include <cstring>

#include "storage/blocks.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/flushgroup.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/store_internal.h"
#include "storage/storedfile.h"

namespace korva {
namespace {

bool IsOpen(const StorageFile* file) {
  return file != nullptr && BlockFileIsOpen(&file->disk);
}

// Every open cluster's cursors' descriptors and header into the cache.
int32_t SaveClusters(StorageFile* file) {
  int32_t first = kStatusOk;
  for (ListLink* l = ListHead(&file->clusters); l != nullptr; l = ListNext(&file->clusters, l)) {
    const int32_t status = ClusterFlush(file, ListElement<ClusterContext>(l), 0);
    if (first == kStatusOk) first = status;
  }
  return first;
}

// After a rollback: the cluster reads its header again and its cursors their descriptors. A
// cluster that is gone (its block no longer a cluster header) leaves the list with its cursors.
void RefreshCluster(StorageFile* file, ClusterContext* c) {
  ClusterContext loaded;
  // A cluster made since the commit lies beyond the used area now, even where its block is still
  // in the file (the file's reserved blocks): it is gone as well.
  const int32_t status = c->address < file->header.live.used_end
                             ? ClusterLoad(file, &loaded, c->address)
                             : kIdxNotDefined;
  ListLink* l = ListHead(&c->cursors);
  while (l != nullptr) {
    ListLink* next = ListNext(&c->cursors, l);
    IndexCursor* cursor = ListElement<IndexCursor>(l);
    const IndexDescriptor* slot =
        status == kStatusOk ? &loaded.header.slots[cursor->index_number] : nullptr;
    if (slot != nullptr && slot->root != 0) {
      const uint8_t work = cursor->desc.work_flags;
      cursor->desc = *slot;
      cursor->desc.work_flags = work;
      cursor->state = 0;
      IdxFirst(cursor);
    } else {
      ListRemove(&c->cursors, l);
      if (file->open_cursors > 0) --file->open_cursors;
      cursor->desc.root = 0;
    }
    l = next;
  }
  if (status == kStatusOk) {
    c->header = loaded.header;
    c->flags = 0;
  } else {
    ListRemove(&file->clusters, &c->link);
  }
}

}  // namespace

int32_t StoreWriteOrdered(StorageFile* file) {
  GroupBegin(&g_engine.main_group);
  GroupBegin(&g_engine.journal_group);
  int32_t first = CacheSaveImages(file);
  const int32_t journal = GroupEnd(&g_engine.journal_group);
  if (first == kStatusOk) first = journal;
  // A block whose image failed keeps its need of one: the write-back tries the image again and
  // leaves the block unwritten when it fails once more.
  int32_t status = CacheFlush(file);
  if (first == kStatusOk) first = status;
  status = BlockHeaderWrite(file, true);
  if (first == kStatusOk) first = status;
  status = GroupFlush(&g_engine.main_group, &file->disk);
  if (first == kStatusOk) first = status;
  status = GroupEnd(&g_engine.main_group);
  if (first == kStatusOk) first = status;
  // A write that failed earlier where nobody was told is told now, once.
  if (first == kStatusOk) first = file->write_error;
  file->write_error = kStatusOk;
  return first;
}

int32_t StoreCommitWork(StorageFile* file, int32_t stamp) {
  const EngineLock lock(EngineLayer::kBlock);
  if (file->header_damage != kStatusOk) return file->header_damage;  // read only
  int32_t status = StoredFilesSync(file);
  const int32_t saved = SaveClusters(file);
  if (status == kStatusOk) status = saved;
  const int32_t written = StoreWriteOrdered(file);
  if (status == kStatusOk) status = written;
  if (status == kStatusOk && (CacheHasChanges(file) || file->header_changed)) {
    status = kStatusBadArgument;  // a block left changed without a failure: no commit point
  }
  if (status != kStatusOk) return status;
  if (stamp != -1) file->header.live.stamp = static_cast<uint32_t>(stamp);
  status = JournalCommitPoint(file);
  if (status == kStatusOk) status = BlockFileFlush(&file->disk);
  if (status == kStatusOk) status = JournalEndInterval(file);
  return status;
}

int32_t StoreFlush(StorageFile* file) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file)) return kStatusBadArgument;
  int32_t status = StoredFilesSync(file);
  const int32_t saved = SaveClusters(file);
  if (status == kStatusOk) status = saved;
  const int32_t written = StoreWriteOrdered(file);
  if (status == kStatusOk) status = written;
  return KeepStoreStatus(file, status);
}

int32_t StoreCommit(StorageFile* file, int32_t stamp) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file)) return kStatusBadArgument;
  return KeepStoreStatus(file, StoreCommitWork(file, stamp));
}

int32_t StoreRollback() {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  StorageFile* file = g_engine.journal.file;
  if (file == nullptr) return KeepStoreStatus(nullptr, kStatusBadArgument);
  StoredFilesRelease(file);
  CacheForget(file);
  int32_t status = JournalRollback(file);
  if (status != kStatusOk) return KeepStoreStatus(file, status);
  // The writes that failed belonged to the changes undone now: nothing is left to tell of them.
  file->write_error = kStatusOk;
  // The images are used up: the journal starts again, whatever kJournalKeepImages says.
  const uint32_t options = JournalSetOptions(g_engine.journal.options & ~kJournalKeepImages);
  status = JournalEndInterval(file);
  JournalSetOptions(options);
  const int32_t read = BlockHeaderRead(file);
  if (status == kStatusOk) status = read;
  file->header_changed = false;
  ListLink* l = ListHead(&file->clusters);
  while (l != nullptr) {
    ListLink* next = ListNext(&file->clusters, l);
    RefreshCluster(file, ListElement<ClusterContext>(l));
    l = next;
  }
  StoredFilesRefresh(file);
  return KeepStoreStatus(file, status);
}

bool StoreIsJournaled(const StorageFile* file) {
  const EngineLock lock(EngineLayer::kStore);
  return lock && file != nullptr && g_engine.journal.file == file;
}

int32_t StoreHasChanges(StorageFile* file) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file)) return kStatusBadArgument;
  if (file->header_changed) return 1;
  for (ListLink* l = ListHead(&file->stored_files); l != nullptr;
       l = ListNext(&file->stored_files, l)) {
    const StoredFile* h = ListElement<StoredFile>(l);
    if (h->header_changed || h->current_changed) return 1;
  }
  for (ListLink* l = ListHead(&file->clusters); l != nullptr; l = ListNext(&file->clusters, l)) {
    ClusterContext* c = ListElement<ClusterContext>(l);
    if ((c->flags & kClusterHeaderChanged) != 0) return 1;
    for (ListLink* k = ListHead(&c->cursors); k != nullptr; k = ListNext(&c->cursors, k)) {
      if ((ListElement<IndexCursor>(k)->state & kCursorDescriptorChanged) != 0) return 1;
    }
  }
  return CacheHasChanges(file) ? 1 : 0;
}

int32_t StoreSuspendMode(StorageFile* file, bool clear) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file)) return kStatusBadArgument;
  const int32_t saved = file->write_mode | (JournalIsActive(file) ? kStoreModeJournaling : 0);
  JournalSetActive(file, false);
  if (clear) file->write_mode = kWriteModeJournal;
  return saved;
}

int32_t StoreRestoreMode(StorageFile* file, int32_t saved) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file)) return kStatusBadArgument;
  JournalSetActive(file, (saved & kStoreModeJournaling) != 0);
  file->write_mode = saved & 0x3;
  return kStatusOk;
}

int32_t StoreGetStamp(StorageFile* file, uint32_t* stamp) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return kStoreNotInitialised;
  if (!IsOpen(file) || stamp == nullptr) return kStatusBadArgument;
  *stamp = file->header.live.stamp;
  return kStatusOk;
}

uint32_t StoreSetJournalOptions(uint32_t options) {
  const EngineLock lock(EngineLayer::kStore);
  if (!lock) return 0;
  return JournalSetOptions(options);
}

}  // namespace korva
