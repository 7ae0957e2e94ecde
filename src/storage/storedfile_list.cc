// The list tree of a stored file: the '*LSR' root and the '*LSA' blocks below it that address the
// data blocks (format.h).
//
// Invariants:
//  1. A leaf-level list block (flag 0x0001, span 1) holds the addresses of data blocks; an inner
//     one the addresses of list blocks of the level below, each covering `span` data blocks.
//  2. A list block covers the data blocks first .. first + 247 * span - 1; the root's first is 0;
//     the i-th entry of an inner block covers from first + i * span on.
//  3. Blocks are appended only at the end: every list block but the last of each level is full.
//  4. The descriptor's last list block is the leaf-level block that received the last data block.
#include <cstring>

#include "platform/endian.h"
#include "storage/blocks.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/storedfile_internal.h"

namespace korva {
namespace stored {
namespace {

using btree::PinnedImage;

// The deepest list tree the engine ever builds holds 247^4 data blocks, far beyond 2 GiB.
constexpr int kMaxListDepth = 8;

uint16_t Count(const uint8_t* b) {
  return LoadBE16(b + kListCountOffset);
}
uint32_t Span(const uint8_t* b) {
  return LoadBE32(b + kListSpanOffset);
}
uint32_t First(const uint8_t* b) {
  return LoadBE32(b + kListFirstOffset);
}
uint32_t Parent(const uint8_t* b) {
  return LoadBE32(b + kListParentOffset);
}
bool IsLeaf(const uint8_t* b) {
  return (LoadBE16(b + kListFlagsOffset) & kListLeaf) != 0;
}
uint32_t Entry(const uint8_t* b, int i) {
  return LoadBE32(b + kListEntriesOffset + 4 * i);
}
void SetEntry(uint8_t* b, int i, uint32_t v) {
  StoreBE32(b + kListEntriesOffset + 4 * i, v);
}

bool IsListTag(uint32_t tag) {
  return tag == kTagListRoot || tag == kTagList;
}

// A list block through the cache, its tag checked.
int32_t GetList(StorageFile* file, uint32_t address, uint8_t** image) {
  if (address == 0 || address % kBlockSize != 0) return kStoreBadListBlock;
  int32_t status = CacheGetBlock(file, address, image, nullptr);
  if (status != kStatusOk) return status;
  return IsListTag(BlockTag(*image)) && Count(*image) <= kListMaxEntries ? kStatusOk
                                                                         : kStoreBadListBlock;
}

// Makes a fresh list block image (tag and own address already there from the cache).
void InitList(uint8_t* b, uint32_t tag, bool leaf, uint32_t span, uint32_t first, uint32_t parent) {
  const uint32_t address = BlockAddress(b);
  std::memset(b, 0, kBlockSize);
  SetBlockTag(b, tag);
  SetBlockAddress(b, address);
  StoreBE16(b + kListFlagsOffset, leaf ? kListLeaf : 0);
  StoreBE16(b + kListCountOffset, 0);
  StoreBE32(b + kListSpanOffset, span);
  StoreBE32(b + kListFirstOffset, first);
  StoreBE32(b + kListParentOffset, parent);
}

// Adds `entry` to the list block at `list` (of the leaf level when `leaf_level`), splitting as
// invariant 3 wants; `*received` gets the block that took the entry.
int32_t AddEntry(StorageFile* file, StoredListDescriptor* d, uint32_t list, uint32_t entry,
                 bool leaf_level, int depth, uint32_t* received) {
  if (depth > kMaxListDepth) return kStoreBadListBlock;
  uint8_t* b = nullptr;
  int32_t status = GetList(file, list, &b);
  if (status != kStatusOk) return status;
  const int count = Count(b);
  if (count < kListMaxEntries) {
    SetEntry(b, count, entry);
    StoreBE16(b + kListCountOffset, static_cast<uint16_t>(count + 1));
    *received = list;
    return CacheMarkChanged(b, 0);
  }
  PinnedImage pin_full(b);
  const uint32_t span = Span(b);
  const uint32_t first = First(b);
  const bool leaf = IsLeaf(b);
  uint32_t parent = Parent(b);
  if (parent == 0) {
    // The root is full: it moves one level down under a new root.
    uint8_t* r = nullptr;
    uint32_t root = 0;
    status = CacheGetBlock(file, kNoBlock, &r, &root);
    if (status != kStatusOk) return status;
    InitList(r, kTagListRoot, false, span * kListMaxEntries, 0, 0);
    SetEntry(r, 0, list);
    StoreBE16(r + kListCountOffset, 1);
    status = CacheMarkChanged(r, 0);
    if (status != kStatusOk) return status;
    SetBlockTag(b, kTagList);
    StoreBE32(b + kListParentOffset, root);
    status = CacheMarkChanged(b, 0);
    if (status != kStatusOk) return status;
    d->root = root;
    parent = root;
  }
  // A sibling for the same level, taking the entry; it joins the parent (which may split too).
  uint8_t* s = nullptr;
  uint32_t sibling = 0;
  status = CacheGetBlock(file, kNoBlock, &s, &sibling);
  if (status != kStatusOk) return status;
  PinnedImage pin_sibling(s);
  InitList(s, kTagList, leaf, span, first + span * kListMaxEntries, parent);
  SetEntry(s, 0, entry);
  StoreBE16(s + kListCountOffset, 1);
  status = CacheMarkChanged(s, 0);
  if (status != kStatusOk) return status;
  uint32_t holder = 0;
  status = AddEntry(file, d, parent, sibling, false, depth + 1, &holder);
  if (status != kStatusOk) return status;
  if (holder != parent) {
    StoreBE32(s + kListParentOffset, holder);
    status = CacheMarkChanged(s, 0);
    if (status != kStatusOk) return status;
  }
  d->capacity += kListMaxEntries;
  if (leaf_level) d->last = sibling;
  *received = sibling;
  return kStatusOk;
}

// Frees the tree below and including the list block at `address`. `*budget` is what is left of
// the blocks the file has: a damaged tree whose entries name the same list blocks again (and
// whose frees fail, so that they still read as list blocks) is walked no further than that.
void FreeList(StorageFile* file, uint32_t address, int depth, int32_t* first, int64_t* budget) {
  auto keep = [first](int32_t status) {
    if (*first == kStatusOk) *first = status;
  };
  if (depth > kMaxListDepth) {
    keep(kStoreBadListBlock);
    return;
  }
  if (--*budget < 0) {
    keep(kStoreDamaged);
    return;
  }
  uint8_t* b = nullptr;
  int32_t status = GetList(file, address, &b);
  if (status != kStatusOk) {
    keep(status);
    return;
  }
  const int count = Count(b);
  const bool leaf = IsLeaf(b);
  uint32_t entries[kListMaxEntries];
  for (int i = 0; i < count; ++i) entries[i] = Entry(b, i);
  if (leaf) {
    // With journaling the blocks' images go into the journal together, one flush for them all,
    // before any of them is freed; when that fails none is freed (they stay, unreachable).
    if (g_engine.before_image != nullptr) {
      GroupBegin(&g_engine.journal_group);
      int32_t saved = kStatusOk;
      for (int i = 0; i < count && saved == kStatusOk; ++i) {
        if (entries[i] != 0 && entries[i] % kBlockSize == 0) {
          saved = g_engine.before_image(file, entries[i]);
        }
      }
      const int32_t flushed = GroupEnd(&g_engine.journal_group);
      if (saved == kStatusOk) saved = flushed;
      if (saved != kStatusOk) {
        keep(saved);
        return;
      }
    }
    for (int i = 0; i < count; ++i) {
      const uint32_t data = entries[i];
      uint8_t head[kBlockHeaderSize];
      status = data != 0 && data % kBlockSize == 0
                   ? CacheReadPart(file, data, head, kBlockHeaderSize)
                   : kStoreBadListBlock;
      if (status == kStatusOk && (BlockTag(head) != kTagData || BlockAddress(head) != data)) {
        status = kStoreBadListBlock;
      }
      if (status == kStatusOk) {
        // The content of a freed data block is dead: a cleared image serves as its last one.
        uint8_t image[kBlockSize] = {};
        SetBlockAddress(image, data);
        status = BlockFree(file, data, image);
      }
      keep(status);
    }
  } else {
    for (int i = 0; i < count && *budget >= 0; ++i) {
      FreeList(file, entries[i], depth + 1, first, budget);
    }
  }
  status = CacheGetBlock(file, address, &b, nullptr);
  if (status == kStatusOk) status = BlockFree(file, address, b);
  keep(status);
}

}  // namespace

int32_t ListNewRoot(StorageFile* file, uint32_t* address) {
  uint8_t* b = nullptr;
  int32_t status = CacheGetBlock(file, kNoBlock, &b, address);
  if (status != kStatusOk) return status;
  InitList(b, kTagListRoot, true, 1, 0, 0);
  return CacheMarkChanged(b, 0);
}

int32_t ListFindBlock(StorageFile* file, const StoredListDescriptor& list, uint32_t k,
                      uint32_t* address) {
  uint32_t at = list.root;
  for (int depth = 0; depth <= kMaxListDepth; ++depth) {
    uint8_t* b = nullptr;
    int32_t status = GetList(file, at, &b);
    if (status != kStatusOk) return status;
    if ((depth == 0) != (BlockTag(b) == kTagListRoot)) return kStoreBadListBlock;
    const uint32_t count = Count(b);
    if (IsLeaf(b)) {
      if (k >= count) return kStoreBadBlockNumber;
      *address = Entry(b, static_cast<int>(k));
      return kStatusOk;
    }
    const uint32_t span = Span(b);
    if (span == 0 || k / span >= count) return kStoreBadBlockNumber;
    at = Entry(b, static_cast<int>(k / span));
    k %= span;
  }
  return kStoreBadListBlock;
}

int32_t ListAppendBlock(StorageFile* file, StoredListDescriptor* list, uint32_t address) {
  uint32_t received = 0;
  int32_t status = AddEntry(file, list, list->last, address, true, 0, &received);
  if (status == kStatusOk) ++list->blocks;
  return status;
}

int32_t ListFreeTree(StorageFile* file, uint32_t root) {
  if (root == 0) return kStatusOk;
  uint32_t length = 0;
  int32_t first = BlockFileGetSize(&file->disk, &length);
  if (first != kStatusOk) return first;
  int64_t budget = length / kBlockSize;
  FreeList(file, root, 0, &first, &budget);
  return first;
}

}  // namespace stored
}  // namespace korva
