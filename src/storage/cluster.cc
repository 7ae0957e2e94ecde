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
#include "storage/store_internal.h"

namespace korva {
namespace {

// A null cluster stands for the root cluster, whose context is part of the storage file itself, so
// the result is never null.
ClusterContext* Resolve(StorageFile* file, ClusterContext* cluster) {
  return cluster != nullptr ? cluster : &file->root_cluster;
}

// Must hold before index_number is used to subscript header.slots, which has no check of its own.
bool IndexNumberValid(int32_t index_number) {
  return index_number >= 0 && index_number < kClusterSlots;
}

// Searches only the cursors opened through this context. A cursor opened through another context
// of the same cluster is not seen. When several cursors are open on the index, the one nearest the
// head of the list is given.
IndexCursor* OpenCursorOn(ClusterContext* cluster, int32_t index_number) {
  for (ListLink* l = ListHead(&cluster->cursors); l != nullptr;
       l = ListNext(&cluster->cursors, l)) {
    IndexCursor* cursor = ListElement<IndexCursor>(l);
    if (cursor->index_number == index_number) return cursor;
  }
  return nullptr;
}

// Releases one index's tree and empties its slot. The caller has checked index_number. Once past
// the two refusals every step runs, and the first failure is the one returned.
int32_t DeleteOne(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                  IdxReleaseVeto veto, void* arg) {
  IndexDescriptor& slot = cluster->header.slots[index_number];
  if (slot.root == 0) return kIdxNotDefined;
  if (OpenCursorOn(cluster, index_number) != nullptr) return kStoreIndexInUse;
  // Changed blocks go to disk before the tree's blocks are given up. A failed flush is remembered
  // but does not stop the release.
  int32_t status = CacheFlush(file);
  const int32_t released = IdxReleaseTree(file, slot, veto, arg);
  if (status == kStatusOk) status = released;
  // A root of 0 is what marks a slot as undefined everywhere here, so the index counts as gone
  // even when the status returned is a failure.
  slot.root = 0;
  // The guard keeps the count from going below zero if the stored count disagrees with the slots.
  if (cluster->header.index_count > 0) --cluster->header.index_count;
  cluster->flags |= kClusterHeaderChanged;
  // In journal mode the header is only flagged here, and a later ClusterFlush or ClusterClose of
  // the context writes it. In the other modes it goes into the cache now.
  if (file->write_mode != kWriteModeJournal) {
    const int32_t written = ClusterWriteHeader(cluster, 0);
    if (status == kStatusOk) status = written;
  }
  return status;
}

}  // namespace

// Allocates a block and writes a fresh cluster header straight to the file. No context is made, so
// the caller opens the cluster with ClusterOpen. `*address` is set once the block is written, even
// if the final BlockHeaderWrite then fails.
int32_t ClusterCreate(StorageFile* file, const void* owner_data, int32_t length,
                      uint32_t* address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  // A length of 0 is allowed and leaves the owner data all zero; owner_data is then not read and
  // may be null.
  if (length < 0 || length > static_cast<int32_t>(kClusterOwnerSize)) return kStatusOutOfRange;
  const uint32_t block = BlockAllocate(file);
  if (block == 0) return NoBlockStatus(file);
  // Zeroing the header gives every slot a root of 0, so the new cluster starts with no index
  // defined.
  ClusterHeader header{};
  header.tag = kTagCluster;
  // BlockWrite refuses a full block whose image does not carry its own address, so this must be
  // set before encoding.
  header.address = block;
  if (length > 0) std::memcpy(header.owner_data, owner_data, static_cast<size_t>(length));
  uint8_t image[kBlockSize] = {};
  ClusterHeaderEncode(header, image);
  int32_t status = kStatusOk;
  // The cache's write-back normally calls this hook. This write bypasses the cache, so the
  // before-image must be saved here, before the block is overwritten; if that fails, the block is
  // not written.
  if (g_engine.before_image != nullptr) status = g_engine.before_image(file, block);
  // Written past the cache: a copy the cache may hold of the block's former content goes.
  CacheDrop(file, block);
  if (status == kStatusOk) status = BlockWrite(file, block, image, kBlockSize);
  if (status != kStatusOk) return status;
  *address = block;
  return BlockHeaderWrite(file, true);
}

// Fills a context from the header block without adding it to the file's list, so it also serves
// for short-lived local contexts. On failure the context is left untouched, because nothing is
// stored in it until the tag has been checked.
int32_t ClusterLoad(StorageFile* file, ClusterContext* cluster, uint32_t address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  // With 1024-byte blocks, 2048 passes, while 2050 leaves a remainder of 2 and is refused. Address
  // 0 is never a cluster here.
  if (address == 0 || address % kBlockSize != 0) return kIdxBadAddress;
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
  // No encoded copy exists yet, so the first ClusterWriteHeader encodes the whole header.
  cluster->encoded_valid = false;
  cluster->file = file;
  ListInit(&cluster->cursors, kListKindCursors);
  return kStatusOk;
}

// The list links the caller's own context, which must therefore stay in place until ClusterClose
// takes it off.
int32_t ClusterOpen(StorageFile* file, ClusterContext* cluster, uint32_t address) {
  int32_t status = ClusterLoad(file, cluster, address);
  if (status != kStatusOk) return status;
  ListAppend(&file->clusters, &cluster->link);
  return kStatusOk;
}

// Encodes the header and puts it in the cache. With mode 0 it reaches the disk at a later
// write-back or flush; with kCacheWriteThrough it is written at once.
int32_t ClusterWriteHeader(ClusterContext* cluster, uint32_t mode) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  // encoded_header is the header that the bytes in encoded stand for. The two must stay in step,
  // or encoding only the changes would compare with the wrong header and leave old bytes in place.
  if (cluster->encoded_valid) {
    ClusterHeaderEncodeChanges(cluster->header, &cluster->encoded_header, cluster->encoded);
  } else {
    ClusterHeaderEncode(cluster->header, cluster->encoded);
    cluster->encoded_header = cluster->header;
    cluster->encoded_valid = true;
  }
  int32_t status = CacheWritePart(cluster->file, cluster->address, cluster->encoded,
                                  kClusterHeaderSize, mode);
  // Cleared only on success, so that after a failure ClusterClose still sees the flag and tries
  // again.
  if (status == kStatusOk) cluster->flags &= ~kClusterHeaderChanged;
  return status;
}

// Closes the cursors, then writes outward: header into the cache, cache to the file, then the
// file's block header and the flush group. Every step runs even after a failure, and the first
// failure is returned.
int32_t ClusterClose(StorageFile* file, ClusterContext* cluster) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  int32_t first = kStatusOk;
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  // Taken off the list first, so that the loop ends whatever a close answers.
  while (ListLink* l = ListPopFront(&cluster->cursors)) {
    keep(IndexClose(ListElement<IndexCursor>(l), 0));
  }
  ListRemove(&file->clusters, &cluster->link);
  // Comes after the cursors are closed, since closing one may change a descriptor in this header,
  // and before CacheFlush, since mode 0 only changes the cached block.
  if ((cluster->flags & kClusterHeaderChanged) != 0) keep(ClusterWriteHeader(cluster, 0));
  keep(CacheFlush(file));
  keep(BlockHeaderWrite(file, true));
  keep(GroupFlush(&g_engine.main_group, &file->disk));
  return first;
}

// Gives the descriptor of an index, whether or not it is open.
int32_t ClusterGetIndex(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                        IndexDescriptor* out) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  ClusterContext* c = Resolve(file, cluster);
  // An open cursor works on its own copy of the descriptor, which reaches the header only through
  // IndexSave, so the cursor's copy is preferred to the slot.
  if (const IndexCursor* cursor = OpenCursorOn(c, index_number)) {
    *out = cursor->desc;
    return kStatusOk;
  }
  if (c->header.slots[index_number].root == 0) return kIdxNotDefined;
  *out = c->header.slots[index_number];
  return kStatusOk;
}

// Creates an empty index: one root node in a new block, a descriptor in the slot, and the header
// written.
int32_t IndexDefine(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    uint32_t flags, uint32_t key_type, uint32_t key_length, uint32_t data_length) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  // The descriptor keeps flags, key type and key length in 8 bits each and the data length in 16,
  // so a larger value would be cut by the casts below: a key length of 0x100 would become 0.
  // kNoData itself is accepted.
  if (flags > 0xFF || key_type > 0xFF || key_length > 0xFF || data_length > kNoData) {
    return kStatusOutOfRange;
  }
  ClusterContext* c = Resolve(file, cluster);
  if (c->header.slots[index_number].root != 0) return kIdxSlotInUse;
  IndexDescriptor d{};
  d.key_length = static_cast<uint8_t>(key_length);
  d.key_type = static_cast<uint8_t>(key_type);
  d.flags = static_cast<uint8_t>(flags);
  d.work_flags = 0;
  d.data_length = static_cast<uint16_t>(data_length);
  // The root alone is the whole tree, so the height starts at 1 with a count of 0.
  d.height = 1;
  d.count = 0;
  // Tested before a block is allocated, so a refusal leaves nothing to give back.
  if (IdxMaxEntrySize(d) > kEntryMaxSize) return kStatusOutOfRange;
  uint8_t* root = nullptr;
  // kNoBlock asks for a new block, whose address lands directly in the descriptor. The image is
  // not pinned, so it must be filled in and marked changed before any other cache request.
  int32_t status = CacheGetBlock(file, kNoBlock, &root, &d.root);
  if (status != kStatusOk) return status;
  SetBlockTag(root, kTagRoot);
  btree::SetNodeLeftChild(root, kNoBlock);
  btree::SetNodeLeftCount(root, 0);
  btree::SetNodeUsed(root, 0);
  status = CacheMarkChanged(root, 0);
  if (status != kStatusOk) return status;
  // The slot is filled only once the root node is marked changed, so an earlier failure leaves the
  // cluster's header as it was.
  c->header.slots[index_number] = d;
  ++c->header.index_count;
  c->flags |= kClusterHeaderChanged;
  status = ClusterWriteHeader(c, 0);
  if (status == kStatusOk && file->write_mode != kWriteModeJournal) {
    status = BlockHeaderWrite(file, true);
  }
  return status;
}

// An index number of -1 deletes every defined index in slot order and stops at the first failure.
// With indexes 0, 2 and 5 and a cursor open on 2, index 0 is deleted, 2 answers kStoreIndexInUse
// and 5 stays.
int32_t IndexDelete(StorageFile* file, ClusterContext* cluster, int32_t index_number,
                    IdxReleaseVeto veto, void* arg) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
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

// Opens a cursor on a defined index and places it with IdxFirst. A null cursor means the storage
// file's single built-in one.
int32_t IndexOpen(StorageFile* file, ClusterContext* cluster, IndexCursor* cursor,
                  int32_t index_number, uint32_t mode) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (!IndexNumberValid(index_number)) return kStatusOutOfRange;
  ClusterContext* c = Resolve(file, cluster);
  IndexCursor* cur = cursor != nullptr ? cursor : &file->builtin_cursor;
  const IndexDescriptor& slot = c->header.slots[index_number];
  if (slot.root == 0) return kIdxNotDefined;
  // A cursor that is open already would join the list twice.
  for (ListLink* l = ListHead(&c->cursors); l != nullptr; l = ListNext(&c->cursors, l)) {
    if (l == &cur->link) return kStatusBadArgument;
  }
  *cur = IndexCursor{};
  // The cursor gets a copy of the descriptor; its changes return to the slot through IndexSave.
  cur->desc = slot;
  cur->index_number = index_number;
  // The working flags are the stored ones plus, for this cursor only, the write-through bit of
  // mode. Other bits of mode are dropped.
  cur->desc.work_flags = static_cast<uint8_t>(slot.flags | (mode & kIndexWriteThrough));
  int32_t status = IdxPrepare(cur);
  if (status != kStatusOk) {
    // A root of 0 marks the cursor as not open, so a later IndexClose or IndexGetCount answers
    // kIdxNotDefined.
    cur->desc.root = 0;
    return status;
  }
  cur->file = file;
  cur->cluster = c;
  // Counted before IdxFirst, so a failure there has to take the count back.
  ++file->open_cursors;
  status = IdxFirst(cur);
  if (status != kStatusOk) {
    --file->open_cursors;
    cur->desc.root = 0;
    return status;
  }
  // Linked only when nothing more can fail, so a failed open never leaves a cursor in the list.
  ListAppend(&c->cursors, &cur->link);
  // kWriteModeAll makes every cursor write through; kWriteModeMarked does so only where the
  // index's own flags or the open mode ask for it.
  if (file->write_mode == kWriteModeAll ||
      (file->write_mode == kWriteModeMarked && (cur->desc.work_flags & kIndexWriteThrough) != 0)) {
    cur->mode |= kCursorWriteThrough;
  }
  return kStatusOk;
}

// Copies the cursor's descriptor into the cluster header and writes the header. An unchanged
// descriptor is skipped unless kIndexSaveAlways is given.
int32_t IndexSave(IndexCursor* cursor, uint32_t flags) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if ((cursor->state & kCursorDescriptorChanged) == 0 && (flags & kIndexSaveAlways) == 0) {
    return kStatusOk;
  }
  ClusterContext* c = cursor->cluster;
  c->header.slots[cursor->index_number] = cursor->desc;
  c->flags |= kClusterHeaderChanged;
  // Cleared before the write, because the header now holds the change. If the write fails,
  // kClusterHeaderChanged stays set and carries the pending work.
  cursor->state &= ~kCursorDescriptorChanged;
  return ClusterWriteHeader(c, (flags & kIndexSaveWriteThrough) != 0 ? kCacheWriteThrough : 0);
}

// Saves first, while the cursor still has its cluster, then closes whatever the save answered and
// returns the save's status. ClusterClose passes cursors it has already popped, so the ListRemove
// below must accept one that is no longer in the list.
int32_t IndexClose(IndexCursor* cursor, uint32_t flags) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (cursor->desc.root == 0) return kIdxNotDefined;
  const int32_t status = IndexSave(cursor, flags);
  ListRemove(&cursor->cluster->cursors, &cursor->link);
  if (cursor->file->open_cursors > 0) --cursor->file->open_cursors;
  cursor->desc.root = 0;
  return status;
}

// One return value carries either the count or kIdxNotDefined for a cursor that is not open.
int64_t IndexGetCount(const IndexCursor* cursor) {
  const EngineLock lock(EngineLayer::kBlock);  // a shared cursor's descriptor changes under it
  if (cursor->desc.root == 0) return kIdxNotDefined;
  return cursor->desc.count;
}

// ---- Owner data, flushing, deleting and enumerating ---------------------------------------------

namespace {

// The storage file's open contexts of the cluster at `address`, each given to `fn` until it
// answers true; the number visited.
template <typename Fn>
int ForEachOpenContext(StorageFile* file, uint32_t address, Fn fn) {
  int visited = 0;
  for (ListLink* l = ListHead(&file->clusters); l != nullptr; l = ListNext(&file->clusters, l)) {
    ClusterContext* open = ListElement<ClusterContext>(l);
    if (open->address != address) continue;
    ++visited;
    // The loop reads this context's link after `fn` returns, so `fn` must not take the context off
    // the list.
    if (fn(open)) break;
  }
  return visited;
}

ClusterContext* OpenContext(StorageFile* file, uint32_t address) {
  ClusterContext* found = nullptr;
  ForEachOpenContext(file, address, [&](ClusterContext* c) {
    found = c;
    return true;
  });
  return found;
}

// Callers have refused lengths below 1, so the result lies between 1 and kClusterOwnerSize.
int32_t OwnerLength(int32_t length) {
  return length < static_cast<int32_t>(kClusterOwnerSize) ? length
                                                          : static_cast<int32_t>(kClusterOwnerSize);
}

}  // namespace

// A non-zero address takes precedence over cluster. Returns the number of bytes copied, which is
// less than length when more than kClusterOwnerSize is asked for.
int32_t ClusterReadOwnerData(StorageFile* file, ClusterContext* cluster, uint32_t address,
                             void* out, int32_t length) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (length < 1 || out == nullptr) return kStatusBadArgument;
  const ClusterContext* c = Resolve(file, cluster);
  ClusterContext loaded;
  if (address != 0) {
    // An open context is preferred to the stored block, since its header may hold changes not yet
    // written.
    c = OpenContext(file, address);
    if (c == nullptr) {
      int32_t status = ClusterLoad(file, &loaded, address);
      if (status != kStatusOk) return status;
      c = &loaded;
    }
  }
  const int32_t n = OwnerLength(length);
  std::memcpy(out, c->header.owner_data, static_cast<size_t>(n));
  return n;
}

// Replaces the first n bytes of the owner data and leaves the rest as it was. The address is
// resolved as in ClusterReadOwnerData, and the number of bytes taken is returned.
int32_t ClusterWriteOwnerData(StorageFile* file, ClusterContext* cluster, uint32_t address,
                              const void* data, int32_t length) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (length < 1 || data == nullptr) return kStatusBadArgument;
  const int32_t n = OwnerLength(length);
  ClusterContext* c = Resolve(file, cluster);
  ClusterContext loaded;
  if (address != 0) {
    c = nullptr;
    // Every open context of the cluster learns the new owner data, so that none writes an old one
    // back later; the first writes the header.
    ForEachOpenContext(file, address, [&](ClusterContext* open) {
      std::memcpy(open->header.owner_data, data, static_cast<size_t>(n));
      if (c == nullptr) c = open;
      // Answering false keeps the walk going through all the contexts of this cluster.
      return false;
    });
    if (c == nullptr) {
      int32_t status = ClusterLoad(file, &loaded, address);
      if (status != kStatusOk) return status;
      c = &loaded;
    }
  }
  // Repeats the copy for a context found open, but is the only one for a cluster given by the
  // caller or just loaded.
  std::memcpy(c->header.owner_data, data, static_cast<size_t>(n));
  c->flags |= kClusterHeaderChanged;
  int32_t status = ClusterWriteHeader(c, 0);
  return status == kStatusOk ? n : status;
}

int32_t ClusterIndexCount(StorageFile* file, ClusterContext* cluster) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return Resolve(file, cluster)->header.index_count;
}

// Brings the header up to date from the open cursors and puts it in the cache; only
// kClusterFlushToDisk pushes the file's changes further. The first failure is returned after all
// steps have run.
int32_t ClusterFlush(StorageFile* file, ClusterContext* cluster, uint32_t flags) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  ClusterContext* c = Resolve(file, cluster);
  int32_t first = kStatusOk;
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  for (ListLink* l = ListHead(&c->cursors); l != nullptr; l = ListNext(&c->cursors, l)) {
    keep(IndexSave(ListElement<IndexCursor>(l), 0));
  }
  // Written without testing the changed flag, and after the cursors so that it includes their
  // descriptors.
  keep(ClusterWriteHeader(c, 0));
  if ((flags & kClusterFlushToDisk) != 0) keep(StoreWriteOrdered(file));
  return first;
}

// Deletes every index of a closed cluster and then frees its header block. Unlike IndexDelete with
// -1, it goes on past an index that fails.
int32_t ClusterDelete(StorageFile* file, uint32_t address, IdxReleaseVeto veto, void* arg) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (address == kRootClusterAddress) return kIdxNotDefined;
  // The context loaded below has an empty cursor list, so DeleteOne could not notice cursors open
  // through another context. Refusing an open cluster closes that gap.
  if (OpenContext(file, address) != nullptr) return kStatusSharingViolation;
  ClusterContext loaded;
  int32_t status = ClusterLoad(file, &loaded, address);
  if (status != kStatusOk) return status;
  int32_t first = kStatusOk;
  for (int32_t i = 0; i < kClusterSlots; ++i) {
    if (loaded.header.slots[i].root == 0) continue;
    status = DeleteOne(file, &loaded, i, veto, arg);
    if (first == kStatusOk) first = status;
  }
  uint8_t* image = nullptr;
  // Fetched only now because the cache requests made while deleting indexes could have reused an
  // unpinned slot.
  status = CacheGetBlock(file, address, &image, nullptr);
  if (status == kStatusOk) status = BlockFree(file, address, image);
  return first != kStatusOk ? first : status;
}

// Gives the cursor's working descriptor, including changes IndexSave has not yet copied to the
// header.
int32_t IndexGetDescriptor(const IndexCursor* cursor, IndexDescriptor* out) {
  const EngineLock lock(EngineLayer::kBlock);
  if (cursor == nullptr || out == nullptr) return kStatusBadArgument;
  if (cursor->desc.root == 0) return kIdxNotDefined;
  *out = cursor->desc;
  return kStatusOk;
}

// Prepares a walk over a snapshot of the header and returns the number of indexes, not the first
// one; ClusterNextIndex gives each in turn. Definitions made or deleted afterwards do not show in
// the walk.
int32_t ClusterFirstIndex(StorageFile* file, ClusterIndexIter* iter, uint32_t address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (iter == nullptr) return kStatusBadArgument;
  if (address == 0) address = kRootClusterAddress;
  *iter = ClusterIndexIter{};
  const ClusterContext* c = OpenContext(file, address);
  ClusterContext loaded;
  if (c == nullptr) {
    int32_t status = ClusterLoad(file, &loaded, address);
    if (status != kStatusOk) return status;
    c = &loaded;
  }
  iter->header = c->header;
  // The working descriptors of open cursors are the current ones.
  for (ListLink* l = ListHead(const_cast<LockedList*>(&c->cursors)); l != nullptr;
       l = ListNext(const_cast<LockedList*>(&c->cursors), l)) {
    const IndexCursor* cursor = ListElement<IndexCursor>(l);
    // If several cursors are open on one index, the last in the list decides what the snapshot
    // holds.
    iter->header.slots[cursor->index_number] = cursor->desc;
  }
  iter->slot = -1;
  return iter->header.index_count;
}

// Works on the iterator's snapshot alone, so it takes no lock. It returns the slot number plus
// one: with slots 0 and 3 defined, a walk gives 1, then 4, then kClusterNoMoreIndexes.
int32_t ClusterNextIndex(StorageFile* /*file*/, ClusterIndexIter* iter) {
  if (!g_engine.initialised) return kStoreNotInitialised;
  if (iter == nullptr) return kStatusBadArgument;
  while (iter->next_slot < kClusterSlots) {
    // Advanced before the slot is tested, so empty slots are passed once and a call after the end
    // gives the same answer again.
    const int32_t slot = iter->next_slot++;
    if (iter->header.slots[slot].root == 0) continue;
    iter->slot = slot;
    iter->current = iter->header.slots[slot];
    return slot + 1;
  }
  return kClusterNoMoreIndexes;
}

void ClusterEndIndexes(StorageFile* /*file*/, ClusterIndexIter* iter) {
  if (iter != nullptr) *iter = ClusterIndexIter{};
}

}  // namespace korva
