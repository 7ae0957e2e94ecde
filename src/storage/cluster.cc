// Clusters, index definitions and cursor open and close.
#include "storage/cluster.h"

#include <cstring>

#include "storage/blocks.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/flushgroup.h"
#include "storage/store.h"

namespace korva {
namespace {

ClusterContext* Resolve(StorageFile* file, ClusterContext* cluster) {
  return cluster != nullptr ? cluster : &file->root_cluster;
}

bool IndexNumberValid(int32_t index_number) {
  return index_number >= 0 && index_number < kClusterSlots;
}

IndexCursor* OpenCursorOn(ClusterContext* cluster, int32_t index_number) {
  for (ListLink* l = ListHead(&cluster->cursors); l != nullptr;
       l = ListNext(&cluster->cursors, l)) {
    IndexCursor* cursor = ListElement<IndexCursor>(l);
    if (cursor->index_number == index_number) return cursor;
  }
  return nullptr;
}

int32_t DeleteOne(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                  IdxReleaseVeto veto, void* arg) {
  IndexDescriptor& slot = cluster->header.slots[index_number];
  if (slot.root == 0) return kIdxNotDefined;
  if (OpenCursorOn(cluster, index_number) != nullptr) return kStoreIndexInUse;
  int32_t status = CacheFlush(file);
  const int32_t released = IdxReleaseTree(file, slot, veto, arg);
  if (status == kStatusOk) status = released;
  slot.root = 0;
  if (cluster->header.index_count > 0) --cluster->header.index_count;
  cluster->flags |= kClusterHeaderChanged;
  if (file->write_mode != kWriteModeJournal) {
    const int32_t written = ClusterWriteHeader(cluster, 0);
    if (status == kStatusOk) status = written;
  }
  return status;
}

}  // namespace

int32_t ClusterCreate(StorageFile* file, const void* owner_data, int32_t length,
                      uint32_t* address) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (length < 0 || length > static_cast<int32_t>(kClusterOwnerSize)) return kStatusOutOfRange;
  BlockLockGuard lock;
  const uint32_t block = BlockAllocate(file);
  if (block == 0) return kIdxNoBlock;
  ClusterHeader header{};
  header.tag = kTagCluster;
  header.address = block;
  if (length > 0) std::memcpy(header.owner_data, owner_data, static_cast<size_t>(length));
  uint8_t image[kBlockSize] = {};
  ClusterHeaderEncode(header, image);
  int32_t status = kStatusOk;
  if (g_engine.before_image != nullptr) status = g_engine.before_image(file, block);
  if (status == kStatusOk) status = BlockWrite(file, block, image, kBlockSize);
  if (status != kStatusOk) return status;
  *address = block;
  return BlockHeaderWrite(file, true);
}

int32_t ClusterLoad(StorageFile* file, ClusterContext* cluster, uint32_t address) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (address == 0 || address % kBlockSize != 0) return kIdxBadAddress;
  BlockLockGuard lock;
  uint8_t bytes[kClusterHeaderSize];
  int32_t status = CacheReadPart(file, address, bytes, kClusterHeaderSize);
  if (status != kStatusOk) return status;
  ClusterHeader header;
  ClusterHeaderDecode(bytes, &header);
  if (header.tag != kTagCluster) return kIdxWrongTag;
  cluster->link.next = nullptr;
  cluster->address = address;
  cluster->flags = 0;
  cluster->header = header;
  cluster->file = file;
  ListInit(&cluster->cursors, kListKindCursors);
  return kStatusOk;
}

int32_t ClusterOpen(StorageFile* file, ClusterContext* cluster, uint32_t address) {
  int32_t status = ClusterLoad(file, cluster, address);
  if (status != kStatusOk) return status;
  ListAppend(&file->clusters, &cluster->link);
  return kStatusOk;
}

int32_t ClusterWriteHeader(ClusterContext* cluster, uint32_t mode) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  BlockLockGuard lock;
  uint8_t bytes[kClusterHeaderSize];
  ClusterHeaderEncode(cluster->header, bytes);
  int32_t status = CacheWritePart(cluster->file, cluster->address, bytes, kClusterHeaderSize, mode);
  if (status == kStatusOk) cluster->flags &= ~kClusterHeaderChanged;
  return status;
}

int32_t ClusterClose(StorageFile* file, ClusterContext* cluster) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  BlockLockGuard lock;
  int32_t first = kStatusOk;
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  // Taken off the list first, so that the loop ends whatever a close answers.
  while (ListLink* l = ListPopFront(&cluster->cursors)) {
    keep(IndexClose(ListElement<IndexCursor>(l), 0));
  }
  ListRemove(&file->clusters, &cluster->link);
  if ((cluster->flags & kClusterHeaderChanged) != 0) keep(ClusterWriteHeader(cluster, 0));
  keep(CacheFlush(file));
  keep(BlockHeaderWrite(file, true));
  keep(GroupFlush(&g_engine.main_group, &file->disk));
  return first;
}

int32_t ClusterGetIndex(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                        IndexDescriptor* out) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  BlockLockGuard lock;
  ClusterContext* c = Resolve(file, cluster);
  if (const IndexCursor* cursor = OpenCursorOn(c, index_number)) {
    *out = cursor->desc;
    return kStatusOk;
  }
  if (c->header.slots[index_number].root == 0) return kIdxNotDefined;
  *out = c->header.slots[index_number];
  return kStatusOk;
}

int32_t IndexDefine(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    uint32_t flags, uint32_t key_type, uint32_t key_length, uint32_t data_length) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  if (flags > 0xFF || key_type > 0xFF || key_length > 0xFF || data_length > kNoData) {
    return kStatusOutOfRange;
  }
  BlockLockGuard lock;
  ClusterContext* c = Resolve(file, cluster);
  if (c->header.slots[index_number].root != 0) return kIdxSlotInUse;
  IndexDescriptor d{};
  d.key_length = static_cast<uint8_t>(key_length);
  d.key_type = static_cast<uint8_t>(key_type);
  d.flags = static_cast<uint8_t>(flags);
  d.work_flags = 0;
  d.data_length = static_cast<uint16_t>(data_length);
  d.height = 1;
  d.count = 0;
  if (IdxMaxEntrySize(d) > kEntryMaxSize) return kStatusOutOfRange;
  uint8_t* root = nullptr;
  int32_t status = CacheGetBlock(file, kNoBlock, &root, &d.root);
  if (status != kStatusOk) return status;
  SetBlockTag(root, kTagRoot);
  btree::SetNodeLeftChild(root, kNoBlock);
  btree::SetNodeLeftCount(root, 0);
  btree::SetNodeUsed(root, 0);
  status = CacheMarkChanged(root, 0);
  if (status != kStatusOk) return status;
  c->header.slots[index_number] = d;
  ++c->header.index_count;
  c->flags |= kClusterHeaderChanged;
  status = ClusterWriteHeader(c, 0);
  if (status == kStatusOk && file->write_mode != kWriteModeJournal) {
    status = BlockHeaderWrite(file, true);
  }
  return status;
}

int32_t IndexDelete(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    IdxReleaseVeto veto, void* arg) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  BlockLockGuard lock;
  ClusterContext* c = Resolve(file, cluster);
  if (index_number == -1) {
    for (int32_t i = 0; i < kClusterSlots; ++i) {
      if (c->header.slots[i].root == 0) continue;
      int32_t status = DeleteOne(file, c, i, veto, arg);
      if (status != kStatusOk) return status;
    }
    return kStatusOk;
  }
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  return DeleteOne(file, c, index_number, veto, arg);
}

int32_t IndexOpen(StorageFile* file, ClusterContext* cluster, IndexCursor* cursor,
                  int32_t index_number, uint32_t mode) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  BlockLockGuard lock;
  ClusterContext* c = Resolve(file, cluster);
  IndexCursor* cur = cursor != nullptr ? cursor : &file->builtin_cursor;
  const IndexDescriptor& slot = c->header.slots[index_number];
  if (slot.root == 0) return kIdxNotDefined;
  // A cursor that is open already would join the list twice.
  for (ListLink* l = ListHead(&c->cursors); l != nullptr; l = ListNext(&c->cursors, l)) {
    if (l == &cur->link) return kStatusBadArgument;
  }
  *cur = IndexCursor{};
  cur->desc = slot;
  cur->index_number = index_number;
  cur->desc.work_flags = static_cast<uint8_t>(slot.flags | (mode & kIndexWriteThrough));
  int32_t status = IdxPrepare(cur);
  if (status != kStatusOk) {
    cur->desc.root = 0;
    return status;
  }
  cur->file = file;
  cur->cluster = c;
  ++file->open_cursors;
  status = IdxFirst(cur);
  if (status != kStatusOk) {
    --file->open_cursors;
    cur->desc.root = 0;
    return status;
  }
  ListAppend(&c->cursors, &cur->link);
  if (file->write_mode == kWriteModeAll ||
      (file->write_mode == kWriteModeMarked && (cur->desc.work_flags & kIndexWriteThrough) != 0)) {
    cur->mode |= kCursorWriteThrough;
  }
  return kStatusOk;
}

int32_t IndexSave(IndexCursor* cursor, uint32_t flags) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  BlockLockGuard lock;
  if ((cursor->state & kCursorDescriptorChanged) == 0 && (flags & kIndexSaveAlways) == 0) {
    return kStatusOk;
  }
  ClusterContext* c = cursor->cluster;
  c->header.slots[cursor->index_number] = cursor->desc;
  c->flags |= kClusterHeaderChanged;
  cursor->state &= ~kCursorDescriptorChanged;
  return ClusterWriteHeader(c, (flags & kIndexSaveWriteThrough) != 0 ? kCacheWriteThrough : 0);
}

int32_t IndexClose(IndexCursor* cursor, uint32_t flags) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  BlockLockGuard lock;
  if (cursor->desc.root == 0) return kIdxNotDefined;
  const int32_t status = IndexSave(cursor, flags);
  ListRemove(&cursor->cluster->cursors, &cursor->link);
  if (cursor->file->open_cursors > 0) --cursor->file->open_cursors;
  cursor->desc.root = 0;
  return status;
}

int64_t IndexGetCount(const IndexCursor* cursor) {
  if (cursor->desc.root == 0) return kIdxNotDefined;
  return cursor->desc.count;
}

}  // namespace korva
