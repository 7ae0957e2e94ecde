// B-tree index check (with the repair of ordinal counts) and tree release.
#include <cstring>

#include "storage/blocks.h"
#include "storage/btree.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"

namespace korva {

using namespace btree;  // NOLINT: the internals of this subsystem

namespace {

constexpr int kMaxChildren = kNodeAreaSize / kEntryHeadSize + 1;

struct CheckWalk {
  IndexCursor* cursor;  // layout only (no path)
  uint32_t flags;
  IdxCheckReport report;
  void* arg;
  uint32_t codes;  // every code found
  bool stop;
  int32_t status;  // a failure that ends the walk
  int64_t nodes;   // nodes entered so far
  int64_t most;    // the most nodes the file holds: one per block
};

bool ChildAligned(uint32_t child) {
  return child != 0 && child % kBlockSize == 0;
}

// What one node's own bytes say: its codes (tag, address, used, entries, links), its children
// and their counts. `children[0]` is the leftmost child.
struct NodeFacts {
  uint32_t code;
  int entries;
  int children;
  uint32_t child[kMaxChildren];
  uint32_t count[kMaxChildren];  // leftmost count, then the entries' counts
  int offset[kMaxChildren];      // -1 for the leftmost child, else the entry's offset
};

void ReadFacts(const IndexCursor* c, const uint8_t* n, uint32_t address, int depth, NodeFacts* f) {
  f->code = 0;
  f->entries = 0;
  f->children = 0;
  if (BlockTag(n) != (depth == 0 ? kTagRoot : kTagNode)) f->code |= kIdxCheckTag;
  if (BlockAddress(n) != address) f->code |= kIdxCheckAddress;
  int used = NodeUsed(n);
  if (used > kNodeAreaSize) {
    f->code |= kIdxCheckUsed;
    return;
  }
  const uint32_t leftmost = NodeLeftChild(n);
  const bool leaf = leftmost == kNoBlock;
  const int height = c->desc.height;
  // Leaves lie at depth height - 1, inner nodes above it.
  if (leaf != (depth >= height - 1)) f->code |= kIdxCheckAddress;
  f->child[0] = leftmost;
  f->count[0] = NodeLeftCount(n);
  f->offset[0] = -1;
  f->children = 1;
  if (!leaf && !ChildAligned(leftmost)) f->code |= kIdxCheckAddress;
  for (int off = 0; off < used;) {
    const int len = EntryLengthAt(c, n, off, used);
    if (len < 1) {
      f->code |= kIdxCheckEntry;
      return;
    }
    const uint8_t* e = NodeArea(n) + off;
    const uint32_t child = EntryChild(e);
    if (leaf ? child != kNoBlock : !ChildAligned(child)) f->code |= kIdxCheckAddress;
    f->child[f->children] = child;
    f->count[f->children] = EntryCount(e);
    f->offset[f->children] = off;
    ++f->children;
    ++f->entries;
    off += len;
  }
}

int32_t Report(CheckWalk* w, uint32_t code, uint32_t address, const uint8_t* image,
               int32_t budget) {
  if (code != 0) w->codes |= code;
  if (w->report != nullptr && w->report(code, address, image, budget, w->arg) != 0) {
    w->stop = true;
    w->status = kStatusStopped;
  } else if (code != 0 && (w->flags & kIdxCheckContinue) == 0) {
    w->stop = true;
  }
  return code;
}

// Walks the subtree at `address`; `*total` gets the number of entries walked in it and `*sound`
// whether it had no structural fault (so that its total can be trusted).
void CheckNode(CheckWalk* w, uint32_t address, int depth, int32_t budget, int64_t* total,
               bool* sound) {
  *total = 0;
  *sound = false;
  IndexCursor* c = w->cursor;
  if (++w->nodes > w->most) {
    // More nodes than the file has blocks: child links that meet again (a damaged tree whose
    // walk would otherwise repeat subtrees without end). The walk ends here, whatever the flags.
    Report(w, kIdxCheckBound, address, nullptr, budget);
    w->stop = true;
    return;
  }
  uint8_t* cached = nullptr;
  int32_t status = CacheGetBlock(c->file, address, &cached, nullptr);
  uint8_t copy[kBlockSize];
  if (status == kIdxWrongAddress) {
    // The block is there but says another address: read it as it is, for the report.
    BlockRead(c->file, address, copy, kBlockSize);
    Report(w, kIdxCheckAddress, address, copy, budget);
    return;
  }
  if (status != kStatusOk) {
    w->status = status;
    w->stop = true;
    return;
  }
  std::memcpy(copy, cached, kBlockSize);
  NodeFacts facts;
  ReadFacts(c, copy, address, depth, &facts);
  if (facts.code != 0 || budget <= 0 || depth + 1 >= kIndexMaxLevels) {
    Report(w, facts.code != 0 ? facts.code : kIdxCheckAddress, address, copy, budget);
    return;
  }
  const bool leaf = facts.child[0] == kNoBlock;
  const bool ords = KeepsOrdinals(c);
  int64_t sum = facts.entries;
  bool all_sound = true;
  int64_t child_total[kMaxChildren];
  bool child_sound[kMaxChildren];
  for (int i = 0; i < facts.children; ++i) {
    child_total[i] = 0;
    child_sound[i] = true;
    if (leaf) continue;
    CheckNode(w, facts.child[i], depth + 1, budget - 1, &child_total[i], &child_sound[i]);
    if (w->status != kStatusOk) return;
    sum += child_total[i];
    all_sound = all_sound && child_sound[i];
    if (w->stop) break;
  }
  uint32_t code = 0;
  bool repaired = false;
  if (ords && !w->stop) {
    for (int i = 0; i < facts.children; ++i) {
      if (!child_sound[i]) continue;
      // The leftmost count is the leftmost subtree's total (0 in a leaf); an entry's count is
      // 1 + its child's total (1 in a leaf).
      const int64_t want = (i == 0 ? 0 : 1) + child_total[i];
      if (facts.count[i] == want) continue;
      code |= kIdxCheckOrdinal;
      if ((w->flags & kIdxCheckRepair) == 0) continue;
      if (facts.offset[i] == -1) {
        SetNodeLeftCount(copy, static_cast<uint32_t>(want));
      } else {
        SetEntryCount(NodeArea(copy) + facts.offset[i], static_cast<uint32_t>(want));
      }
      repaired = true;
    }
  }
  if (repaired) {
    status = CacheGetBlock(c->file, address, &cached, nullptr);
    if (status == kStatusOk) {
      std::memcpy(cached, copy, kBlockSize);
      status = CacheMarkChanged(cached, kCacheWriteThrough);
    }
    if (status != kStatusOk) {
      w->status = status;
      w->stop = true;
      return;
    }
  }
  *total = sum;
  *sound = all_sound;
  if (!w->stop) Report(w, code, address, copy, budget);
}

IndexCursor* OpenCursorOn(ClusterContext* cluster, int32_t index_number) {
  for (ListLink* l = ListHead(&cluster->cursors); l != nullptr;
       l = ListNext(&cluster->cursors, l)) {
    IndexCursor* cursor = ListElement<IndexCursor>(l);
    if (cursor->index_number == index_number) return cursor;
  }
  return nullptr;
}

// Releases the subtree at `address`; `*budget` is what is left of the nodes the file can hold, so
// that child links that meet again (with frees that fail) are followed no further than that.
void ReleaseNode(IndexCursor* c, uint32_t address, int depth, IdxReleaseVeto veto, void* arg,
                 int32_t* first, int64_t* budget) {
  auto keep = [first](int32_t status) {
    if (*first == kStatusOk) *first = status;
  };
  if (depth >= kIndexMaxLevels) return keep(kIdxBadNode);
  if (--*budget < 0) return keep(kIdxBadNode);
  if (veto != nullptr && veto(address, arg) != 0) return;
  uint8_t* n = nullptr;
  int32_t status = FetchNode(c, address, depth == 0, &n);
  if (status != kStatusOk) return keep(status);
  uint32_t children[kMaxChildren];
  int count = 0;
  if (NodeLeftChild(n) != kNoBlock) {
    children[count++] = NodeLeftChild(n);
    const int used = NodeUsed(n);
    for (int off = 0; off < used; off += EntryLength(c, NodeArea(n) + off)) {
      children[count++] = EntryChild(NodeArea(n) + off);
    }
  }
  for (int i = 0; i < count && *budget >= 0; ++i) {
    ReleaseNode(c, children[i], depth + 1, veto, arg, first, budget);
  }
  status = CacheGetBlock(c->file, address, &n, nullptr);
  if (status == kStatusOk) status = BlockFree(c->file, address, n);
  if (status != kStatusOk) keep(status);
}

}  // namespace

int32_t IdxCheck(StorageFile* file, uint32_t cluster_address, int32_t index_number, uint32_t flags,
                 IdxCheckReport report, void* arg) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (index_number < 0 || index_number >= kClusterSlots) return kStatusOutOfRange;
  // An open cluster's context is the one whose header is current (and written back later).
  ClusterContext* cluster = nullptr;
  for (ListLink* l = ListHead(&file->clusters); l != nullptr; l = ListNext(&file->clusters, l)) {
    ClusterContext* open = ListElement<ClusterContext>(l);
    if (open->address != cluster_address) continue;
    if (OpenCursorOn(open, index_number) != nullptr) return kStoreIndexInUse;
    cluster = open;
  }
  ClusterContext loaded;
  if (cluster == nullptr) {
    int32_t status = ClusterLoad(file, &loaded, cluster_address);
    if (status != kStatusOk) return status;
    cluster = &loaded;
  }
  IndexDescriptor& slot = cluster->header.slots[index_number];
  if (slot.root == 0) return kIdxNotDefined;
  IndexCursor cursor{};
  cursor.desc = slot;
  cursor.file = file;
  cursor.index_number = index_number;
  int32_t status = IdxPrepare(&cursor);
  if (status != kStatusOk) return status;
  uint32_t length = 0;
  status = BlockFileGetSize(&file->disk, &length);
  if (status != kStatusOk) return status;
  CheckWalk walk{&cursor, flags, report, arg, 0, false, kStatusOk, 0, length / kBlockSize};
  int64_t total = 0;
  bool sound = false;
  CheckNode(&walk, slot.root, 0, kIdxCheckDepthBudget, &total, &sound);
  if (walk.status != kStatusOk) return walk.status;
  if ((flags & kIdxCheckRepair) != 0 && !walk.stop && slot.count != total) {
    slot.count = static_cast<uint32_t>(total);
    cluster->flags |= kClusterHeaderChanged;
    status = ClusterWriteHeader(cluster, 0);
    if (status != kStatusOk) return status;
  }
  return static_cast<int32_t>(walk.codes);
}

int32_t IdxReleaseTree(StorageFile* file, const IndexDescriptor& desc, IdxReleaseVeto veto,
                       void* arg) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  IndexCursor cursor{};
  cursor.desc = desc;
  cursor.file = file;
  int32_t status = IdxPrepare(&cursor);
  if (status != kStatusOk) return status;
  uint32_t length = 0;
  int32_t first = BlockFileGetSize(&file->disk, &length);
  if (first != kStatusOk) return first;
  int64_t budget = length / kBlockSize;
  ReleaseNode(&cursor, desc.root, 0, veto, arg, &first, &budget);
  return first;
}

}  // namespace korva
