// B-tree indexes: inserting and deleting entries, and the node changes they make (insert and
// split, replace, remove and rebalance by merging or borrowing, the root pushed down or collapsed).
// btree.cc states the invariants of a tree and holds the search and the walks.
#include <cstring>
#include <utility>

#include "storage/blocks.h"
#include "storage/btree.h"
#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/invariant.h"
#include "storage/store.h"

namespace korva {
namespace btree {
namespace {

// ---- Changing nodes -----------------------------------------------------------------------------

// With ordinal counts, recomputes from the node totals the count that leads to each node of the
// path from `level` up to the root.
int32_t FixCountsUp(IndexCursor* c, int level) {
  if (!KeepsOrdinals(c)) return kStatusOk;
  // The parent fetched at one level is the child of the next: its image stays valid, as nothing
  // but marking it changed happens in between.
  uint8_t* child = nullptr;
  for (int j = level - 1; j >= 0; --j) {
    int32_t status = kStatusOk;
    if (child == nullptr) {
      status = FetchNode(c, c->path[j + 1].node, false, &child);
      if (status != kStatusOk) return status;
    }
    const int64_t total = NodeTotal(c, child);
    uint8_t* n = nullptr;
    status = FetchNode(c, c->path[j].node, j == 0, &n);
    if (status != kStatusOk) return status;
    child = n;
    const int off = c->path[j].offset;
    if (off == -1) {
      if (NodeLeftCount(n) == total) continue;
      SetNodeLeftCount(n, static_cast<uint32_t>(total));
    } else {
      if (off >= NodeUsed(n)) return kIdxBadNode;
      uint8_t* e = NodeArea(n) + off;
      if (EntryCount(e) == total + 1) continue;
      SetEntryCount(e, static_cast<uint32_t>(total + 1));
    }
    status = CacheMarkChangedHeld(n, 0);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// With ordinal counts, after an insert that split no node: the count that leads to each node of
// the path from `level` up to the root grows by the one entry added. Each node of the path is
// entered once and only its one count changes (FixCountsUp, which recomputes the counts from the
// children's totals, serves the changes that move entries between nodes).
int32_t AddOneUp(IndexCursor* c, int level) {
  if (!KeepsOrdinals(c)) return kStatusOk;
  for (int j = level - 1; j >= 0; --j) {
    uint8_t* n = nullptr;
    int32_t status = FetchNode(c, c->path[j].node, j == 0, &n);
    if (status != kStatusOk) return status;
    const int off = c->path[j].offset;
    if (off == -1) {
      SetNodeLeftCount(n, NodeLeftCount(n) + 1);
    } else {
      if (off >= NodeUsed(n)) return kIdxBadNode;
      uint8_t* e = NodeArea(n) + off;
      SetEntryCount(e, EntryCount(e) + 1);
    }
    status = CacheMarkChangedHeld(n, 0);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

// Sets, in the node `parent` (a cache image), the count that leads to a child whose total is
// `total`: the leftmost count for offset -1, else the count of the entry at `off`.
void SetLinkCount(IndexCursor* c, uint8_t* parent, int off, int64_t total) {
  if (!KeepsOrdinals(c)) return;
  if (off == -1) {
    SetNodeLeftCount(parent, static_cast<uint32_t>(total));
  } else {
    SetEntryCount(NodeArea(parent) + off, static_cast<uint32_t>(total + 1));
  }
}

void InsertBytes(uint8_t* node, int pos, const uint8_t* bytes, int len) {
  const int used = NodeUsed(node);
  KORVA_INVARIANT(pos >= 0 && pos <= used && len >= 0 && used + len <= kNodeAreaSize,
                  "2: an insert keeps a node's entries packed within its 1004 bytes");
  uint8_t* area = NodeArea(node);
  std::memmove(area + pos + len, area + pos, static_cast<size_t>(used - pos));
  std::memcpy(area + pos, bytes, static_cast<size_t>(len));
  SetNodeUsed(node, used + len);
}

void RemoveBytes(uint8_t* node, int pos, int len) {
  const int used = NodeUsed(node);
  KORVA_INVARIANT(pos >= 0 && len >= 0 && pos + len <= used,
                  "2: a removal takes bytes of the node's entries only");
  uint8_t* area = NodeArea(node);
  std::memmove(area + pos, area + pos + len, static_cast<size_t>(used - pos - len));
  std::memset(area + used - len, 0, static_cast<size_t>(len));
  SetNodeUsed(node, used - len);
}

// Moves the root's whole content into a new '*BTR' block and makes the root, in place, a node
// with that block as its only (leftmost) child; the tree grows by one level and the path with it.
int32_t PushDownRoot(IndexCursor* c) {
  if (c->depth + 1 >= kIndexMaxLevels || c->desc.height >= kIndexMaxLevels) return kIdxBadNode;
  uint8_t* root = nullptr;
  int32_t status = FetchNode(c, c->desc.root, true, &root);
  if (status != kStatusOk) return status;
  PinnedImage pin_root(root);
  uint8_t* child = nullptr;
  uint32_t child_address = 0;
  status = CacheGetBlockHeld(c->file, kNoBlock, &child, &child_address);
  if (status != kStatusOk) return status;
  std::memcpy(child, root, kBlockSize);
  SetBlockTag(child, kTagNode);
  SetBlockAddress(child, child_address);
  const int64_t total = KeepsOrdinals(c) ? NodeTotal(c, child) : 0;
  std::memset(root + kBlockLinkOffset, 0, kBlockSize - kBlockLinkOffset);
  SetNodeLeftChild(root, child_address);
  SetNodeLeftCount(root, static_cast<uint32_t>(total));
  SetNodeUsed(root, 0);
  status = CacheMarkChangedHeld(child, 0);
  if (status == kStatusOk) status = CacheMarkChangedHeld(root, 0);
  ++c->desc.height;
  c->state |= kCursorDescriptorChanged | kCursorRootChanged;
  std::memmove(&c->path[1], &c->path[0], sizeof(IndexLevel) * static_cast<size_t>(c->depth + 1));
  c->path[0] = IndexLevel{c->desc.root, -1};
  c->path[1].node = child_address;
  ++c->depth;
  return status;
}

// Inserts the `len` bytes of `entry_in` at byte offset `pos` of the node at path level `level`,
// splitting nodes up the path while they overflow. `*split` is set when any node split. The path
// above the level is kept valid for the count updates; below it becomes stale after a split.
// `added`: the entry is one more of the tree (an insert), not one put back (a replacement).
int32_t InsertAt(IndexCursor* c, int level, int pos, const uint8_t* entry_in, int len, bool added,
                 bool* split) {
  bool split_here = false;
  const bool ords = KeepsOrdinals(c);
  uint8_t buf_a[kEntryMaxSize];
  uint8_t buf_b[kEntryMaxSize];
  std::memcpy(buf_a, entry_in, static_cast<size_t>(len));
  uint8_t* entry = buf_a;
  uint8_t* sep = buf_b;
  for (;;) {
    uint8_t* n = nullptr;
    int32_t status = FetchNode(c, c->path[level].node, level == 0, &n);
    if (status != kStatusOk) return status;
    const int used = NodeUsed(n);
    if (pos < 0 || pos > used) return kIdxBadNode;
    if (used + len <= kNodeAreaSize) {
      InsertBytes(n, pos, entry, len);
      status = CacheMarkChangedHeld(n, 0);
      if (status != kStatusOk) return status;
      if (level == 0) c->state |= kCursorRootChanged;
      // Without a split below, the nodes above gained just this entry; after one, the counts
      // of the path are made again from the totals.
      return added && !split_here ? AddOneUp(c, level) : FixCountsUp(c, level);
    }
    *split = true;
    split_here = true;
    if (level == 0) {
      status = PushDownRoot(c);
      if (status != kStatusOk) return status;
      level = 1;
      continue;
    }
    // Split the node: the entry starting last below used / 2 + 4 is the separator, unless the
    // new entry goes exactly there, which then is the separator itself.
    PinnedImage pin_left(n);
    uint8_t* right = nullptr;
    uint32_t right_address = 0;
    status = CacheGetBlockHeld(c->file, kNoBlock, &right, &right_address);
    if (status != kStatusOk) return status;
    PinnedImage pin_right(right);
    const int threshold = used / 2 + 4;
    int split_at = 0;
    for (int off = 0; off < used && off < threshold; off += EntryLength(c, NodeArea(n) + off)) {
      split_at = off;
    }
    uint8_t* area = NodeArea(n);
    uint8_t* right_area = NodeArea(right);
    int sep_len;
    int right_used;
    if (split_at == pos) {
      std::memcpy(sep, entry, static_cast<size_t>(len));
      sep_len = len;
      right_used = used - split_at;
      std::memcpy(right_area, area + split_at, static_cast<size_t>(right_used));
      std::memset(area + split_at, 0, static_cast<size_t>(used - split_at));
      SetNodeUsed(n, split_at);
      SetNodeUsed(right, right_used);
    } else {
      sep_len = EntryLength(c, area + split_at);
      std::memcpy(sep, area + split_at, static_cast<size_t>(sep_len));
      right_used = used - split_at - sep_len;
      std::memcpy(right_area, area + split_at + sep_len, static_cast<size_t>(right_used));
      std::memset(area + split_at, 0, static_cast<size_t>(used - split_at));
      SetNodeUsed(n, split_at);
      SetNodeUsed(right, right_used);
      if (pos < split_at) {
        InsertBytes(n, pos, entry, len);
      } else {
        InsertBytes(right, pos - split_at - sep_len, entry, len);
      }
    }
    KORVA_INVARIANT(NodeUsed(n) > 0 && NodeUsed(right) > 0,
                    "5: a split leaves entries in both halves");
    SetBlockTag(right, kTagNode);
    SetBlockAddress(right, right_address);
    SetNodeLeftChild(right, EntryChild(sep));
    SetNodeLeftCount(right, ords ? EntryCount(sep) - 1 : 0);
    SetEntryChild(sep, right_address);
    if (ords) SetEntryCount(sep, static_cast<uint32_t>(1 + NodeTotal(c, right)));
    const int64_t left_total = ords ? NodeTotal(c, n) : 0;
    status = CacheMarkChangedHeld(n, 0);
    if (status == kStatusOk) status = CacheMarkChangedHeld(right, 0);
    if (status != kStatusOk) return status;
    pin_left.Release();
    pin_right.Release();
    // The separator goes into the parent just after the place that leads to the split node.
    const int parent_level = level - 1;
    uint8_t* parent = nullptr;
    status = FetchNode(c, c->path[parent_level].node, parent_level == 0, &parent);
    if (status != kStatusOk) return status;
    const int place = c->path[parent_level].offset;
    int next_pos = 0;
    if (place != -1) {
      const int place_len = EntryLengthAt(c, parent, place, NodeUsed(parent));
      if (place_len < 0) return kIdxBadNode;
      next_pos = place + place_len;
    }
    if (ords) {
      SetLinkCount(c, parent, place, left_total);
      status = CacheMarkChangedHeld(parent, 0);
      if (status != kStatusOk) return status;
    }
    std::swap(entry, sep);
    len = sep_len;
    pos = next_pos;
    level = parent_level;
  }
}

// Replaces the entry at `off` of the node at path level `level` by `entry` (`len` bytes); a node
// that would overflow is split as by an insert.
int32_t ReplaceEntry(IndexCursor* c, int level, int off, const uint8_t* entry, int len,
                     bool* split) {
  uint8_t* n = nullptr;
  int32_t status = FetchNode(c, c->path[level].node, level == 0, &n);
  if (status != kStatusOk) return status;
  const int used = NodeUsed(n);
  const int old_len = EntryLengthAt(c, n, off, used);
  if (old_len < 0) return kIdxBadNode;
  if (used - old_len + len <= kNodeAreaSize) {
    RemoveBytes(n, off, old_len);
    InsertBytes(n, off, entry, len);
    status = CacheMarkChangedHeld(n, 0);
    if (status != kStatusOk) return status;
    return FixCountsUp(c, level);
  }
  RemoveBytes(n, off, old_len);
  status = CacheMarkChangedHeld(n, 0);
  if (status != kStatusOk) return status;
  return InsertAt(c, level, off, entry, len, false, split);
}

// An underfull node below the root, the sibling it is balanced with and their parent, each image
// pinned while the record lives, and the parent's separator between the two.
struct Balance {
  int level = 0;  // the node's path level; the parent's is level - 1
  uint8_t* parent = nullptr;
  uint8_t* node = nullptr;
  uint8_t* sibling = nullptr;
  PinnedImage pin_parent;
  PinnedImage pin_node;
  PinnedImage pin_sibling;
  uint32_t node_address = 0;
  uint32_t sibling_address = 0;
  bool with_right = false;  // the sibling is the node's right one (else its left one)
  int place = -1;           // the parent's place of the node (-1: the leftmost child)
  int prev = -1;            // with the left sibling: the parent's place of the sibling
  int sep_off = 0;          // the separator's offset in the parent, and its length
  int sep_len = 0;
  int used = 0;  // bytes used in the node, and in the sibling, before the separator comes down
  int sibling_used = 0;
};

// Pulls a copy of the parent's separator down into the node: at the node's end with the right
// sibling's leftmost subtree, or at its front with the node's own leftmost subtree.
void PullSeparatorDown(const IndexCursor* c, Balance* b) {
  const bool ords = KeepsOrdinals(c);
  uint8_t sep[kEntryMaxSize];
  std::memcpy(sep, NodeArea(b->parent) + b->sep_off, static_cast<size_t>(b->sep_len));
  const uint8_t* subtree_owner = b->with_right ? b->sibling : b->node;
  SetEntryChild(sep, NodeLeftChild(subtree_owner));
  if (ords) SetEntryCount(sep, NodeLeftCount(subtree_owner) + 1);
  InsertBytes(b->node, b->with_right ? b->used : 0, sep, b->sep_len);
}

// Merges the pair, the separator already down in the node, into the left one of the two and frees
// the right one's block; `*merged_separator` gets the parent offset of the separator to delete.
// REQUIRES: the pair and the separator fit one node.
int32_t MergeSiblings(IndexCursor* c, Balance* b, int* merged_separator, int32_t* free_error) {
  const bool ords = KeepsOrdinals(c);
  const int pl = b->level - 1;
  const int u = b->used;
  const int sib = b->sibling_used;
  int32_t status = kStatusOk;
  uint8_t* freed_image = nullptr;
  uint32_t freed_address = 0;
  PinnedImage* freed_pin = nullptr;
  if (b->with_right) {
    std::memcpy(NodeArea(b->node) + u + b->sep_len, NodeArea(b->sibling), static_cast<size_t>(sib));
    SetNodeUsed(b->node, u + b->sep_len + sib);
    SetLinkCount(c, b->parent, b->place, ords ? NodeTotal(c, b->node) : 0);
    status = CacheMarkChangedHeld(b->node, 0);
    freed_image = b->sibling;
    freed_address = b->sibling_address;
    freed_pin = &b->pin_sibling;
  } else {
    std::memcpy(NodeArea(b->sibling) + sib, NodeArea(b->node), static_cast<size_t>(u + b->sep_len));
    SetNodeUsed(b->sibling, sib + u + b->sep_len);
    c->path[pl].offset = b->prev;
    c->path[b->level].node = b->sibling_address;
    SetLinkCount(c, b->parent, b->prev, ords ? NodeTotal(c, b->sibling) : 0);
    status = CacheMarkChangedHeld(b->sibling, 0);
    freed_image = b->node;
    freed_address = b->node_address;
    freed_pin = &b->pin_node;
  }
  KORVA_INVARIANT(u + b->sep_len + sib > 0 && u + b->sep_len + sib < kNodeAreaSize,
                  "2, 5: a merged node holds entries within its 1004 bytes");
  if (status == kStatusOk) status = CacheMarkChangedHeld(b->parent, 0);
  if (status != kStatusOk) return status;
  const int32_t freed = BlockFree(c->file, freed_address, freed_image);
  if (freed == kStatusOk) {
    freed_pin->Forget();
  } else if (*free_error == kStatusOk) {
    *free_error = freed;
  }
  *merged_separator = b->sep_off;
  return kStatusOk;
}

// Borrows one entry from the sibling, the separator already down in the node: the sibling's first
// entry (right sibling) or last entry (left sibling) goes up in the separator's place, its child
// becoming the sibling's leftmost child (right) or the node's (left).
int32_t BorrowFromSibling(IndexCursor* c, Balance* b) {
  const bool ords = KeepsOrdinals(c);
  const int pl = b->level - 1;
  const int sib = b->sibling_used;
  uint8_t moved[kEntryMaxSize];
  int moved_len = 0;
  if (b->with_right) {
    moved_len = EntryLengthAt(c, b->sibling, 0, sib);
    if (moved_len < 0) return kIdxBadNode;
    std::memcpy(moved, NodeArea(b->sibling), static_cast<size_t>(moved_len));
    RemoveBytes(b->sibling, 0, moved_len);
    SetNodeLeftChild(b->sibling, EntryChild(moved));
    if (ords) SetNodeLeftCount(b->sibling, EntryCount(moved) - 1);
    SetEntryChild(moved, b->sibling_address);
    if (ords) SetEntryCount(moved, static_cast<uint32_t>(1 + NodeTotal(c, b->sibling)));
    SetLinkCount(c, b->parent, b->place, ords ? NodeTotal(c, b->node) : 0);
  } else {
    const int last = LastEntryOffset(c, b->sibling);
    if (last < 0) return kIdxBadNode;
    moved_len = sib - last;
    std::memcpy(moved, NodeArea(b->sibling) + last, static_cast<size_t>(moved_len));
    RemoveBytes(b->sibling, last, moved_len);
    SetNodeLeftChild(b->node, EntryChild(moved));
    if (ords) SetNodeLeftCount(b->node, EntryCount(moved) - 1);
    SetEntryChild(moved, b->node_address);
    if (ords) SetEntryCount(moved, static_cast<uint32_t>(1 + NodeTotal(c, b->node)));
    SetLinkCount(c, b->parent, b->prev, ords ? NodeTotal(c, b->sibling) : 0);
  }
  int32_t status = CacheMarkChangedHeld(b->node, 0);
  if (status == kStatusOk) status = CacheMarkChangedHeld(b->sibling, 0);
  if (status == kStatusOk) status = CacheMarkChangedHeld(b->parent, 0);
  if (status != kStatusOk) return status;
  b->pin_parent.Release();
  b->pin_node.Release();
  b->pin_sibling.Release();
  // The sibling gave one entry (at most 112 bytes) of more than 1004 - 502 - 112 bytes: it keeps
  // entries too.
  KORVA_INVARIANT(NodeUsed(b->node) > 0 && NodeUsed(b->sibling) > 0,
                  "5: a borrow leaves both nodes entries");
  bool split = false;
  return ReplaceEntry(c, pl, b->sep_off, moved, moved_len, &split);
}

// Rebalances the underfull node at path level `level` (below the root) with a sibling: pulls the
// parent's separator down, then merges the pair when it fits (MergeSiblings), else borrows one
// entry from the sibling through the parent (BorrowFromSibling). `*merged_separator` gets the
// parent offset of the separator to delete after a merge, else -1. A failing free of the
// merged-away block is kept in `*free_error` (the tree is whole either way).
int32_t Rebalance(IndexCursor* c, int level, int* merged_separator, int32_t* free_error) {
  *merged_separator = -1;
  Balance b;
  b.level = level;
  const int pl = level - 1;
  int32_t status = FetchNode(c, c->path[pl].node, pl == 0, &b.parent);
  if (status != kStatusOk) return status;
  b.pin_parent.Pin(b.parent);
  b.node_address = c->path[level].node;
  status = FetchNode(c, b.node_address, false, &b.node);
  if (status != kStatusOk) return status;
  b.pin_node.Pin(b.node);
  const int parent_used = NodeUsed(b.parent);
  b.place = c->path[pl].offset;
  int next = 0;
  if (b.place != -1) {
    const int place_len = EntryLengthAt(c, b.parent, b.place, parent_used);
    if (place_len < 0) return kIdxBadNode;
    next = b.place + place_len;
  }
  b.with_right = next < parent_used;
  if (b.with_right) {
    b.sep_off = next;
    b.sibling_address = EntryChild(NodeArea(b.parent) + b.sep_off);
  } else {
    if (b.place == -1) return kStatusOk;  // an only child: nothing to balance with
    b.sep_off = b.place;
    b.prev = PrevEntryOffset(c, b.parent, b.place);
    b.sibling_address =
        b.prev == -1 ? NodeLeftChild(b.parent) : EntryChild(NodeArea(b.parent) + b.prev);
  }
  b.sep_len = EntryLengthAt(c, b.parent, b.sep_off, parent_used);
  if (b.sep_len < 0) return kIdxBadNode;
  status = FetchNode(c, b.sibling_address, false, &b.sibling);
  if (status != kStatusOk) return status;
  b.pin_sibling.Pin(b.sibling);
  b.used = NodeUsed(b.node);
  b.sibling_used = NodeUsed(b.sibling);
  if (b.used + b.sep_len >= kNodeAreaSize) return kStatusOk;
  const bool fits = b.used + b.sibling_used + b.sep_len < kNodeAreaSize;
  if (!fits && !(b.used + b.sep_len < b.sibling_used)) return kStatusOk;
  PullSeparatorDown(c, &b);
  return fits ? MergeSiblings(c, &b, merged_separator, free_error) : BorrowFromSibling(c, &b);
}

// The root is empty and has a leftmost child: the child's whole block becomes the root's content
// and the child block is freed; the tree loses one level.
int32_t CollapseRoot(IndexCursor* c, int32_t* free_error) {
  uint8_t* root = nullptr;
  int32_t status = FetchNode(c, c->desc.root, true, &root);
  if (status != kStatusOk) return status;
  PinnedImage pin_root(root);
  const uint32_t child_address = NodeLeftChild(root);
  uint8_t* child = nullptr;
  status = FetchNode(c, child_address, false, &child);
  if (status != kStatusOk) return status;
  PinnedImage pin_child(child);
  std::memcpy(root, child, kBlockSize);
  SetBlockTag(root, kTagRoot);
  SetBlockAddress(root, c->desc.root);
  status = CacheMarkChangedHeld(root, 0);
  if (status != kStatusOk) return status;
  if (c->desc.height > 1) --c->desc.height;
  c->state |= kCursorDescriptorChanged | kCursorRootChanged;
  const int32_t freed = BlockFree(c->file, child_address, child);
  if (freed == kStatusOk) {
    pin_child.Forget();
  } else if (*free_error == kStatusOk) {
    *free_error = freed;
  }
  return kStatusOk;
}

// Removes the entry at `off` of the node at path level `level` and restores the balance upward.
int32_t RemoveAndRebalance(IndexCursor* c, int level, int off, int32_t* free_error) {
  for (;;) {
    uint8_t* n = nullptr;
    int32_t status = FetchNode(c, c->path[level].node, level == 0, &n);
    if (status != kStatusOk) return status;
    const int len = EntryLengthAt(c, n, off, NodeUsed(n));
    if (len < 0) return kIdxBadNode;
    RemoveBytes(n, off, len);
    const int used = NodeUsed(n);
    const uint32_t leftmost = NodeLeftChild(n);
    status = CacheMarkChangedHeld(n, 0);
    if (status != kStatusOk) return status;
    if (level == 0) c->state |= kCursorRootChanged;
    status = FixCountsUp(c, level);
    if (status != kStatusOk) return status;
    if (level == 0) {
      if (used == 0 && leftmost != kNoBlock) return CollapseRoot(c, free_error);
      return kStatusOk;
    }
    if (used >= kNodeHalf) return kStatusOk;
    int merged_separator = -1;
    status = Rebalance(c, level, &merged_separator, free_error);
    if (status != kStatusOk || merged_separator < 0) return status;
    // A merge took the parent's separator down: delete it one level up.
    --level;
    off = merged_separator;
  }
}

// Ends a changing operation: the entry count, the descriptor saved into the cluster and, in
// write-through mode, the blocks of the operation's generation written.
int32_t FinishChange(IndexCursor* c, int32_t generation, int32_t status) {
  int32_t saved = IndexSave(c, 0);
  if (status == kStatusOk) status = saved;
  if (generation >= 0) {
    int32_t flushed = CacheFlushGenerations(c->file, generation, generation);
    if (status == kStatusOk) status = flushed;
  }
  return status;
}

int32_t StartGeneration(const IndexCursor* c) {
  return (c->mode & kCursorWriteThrough) != 0 ? CacheNewGeneration() : -1;
}

}  // namespace
}  // namespace btree

using namespace btree;  // NOLINT: the internals of this subsystem

// ---- Changing -----------------------------------------------------------------------------------

int32_t IdxInsert(IndexCursor* c, const IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  // A file opened read only (block 0 does not fit it) takes no change.
  if (c->file->header_damage != kStatusOk) return c->file->header_damage;
  if (entry == nullptr) return kStatusBadArgument;
  if (c->string_keys && entry->body[0] > c->key_chars) return kStatusBadArgument;
  BlockLockGuard lock;
  uint8_t bytes[kEntryMaxSize];
  const int len = EncodeNewEntry(c, entry, bytes);
  const int32_t generation = StartGeneration(c);
  const bool duplicates = AllowsDuplicates(c);
  status = Search(c, entry->body, entry->value, duplicates ? kModeValue : 0);
  if (status == kStatusOk) return duplicates ? kStatusOk : kIdxDuplicate;
  if (status != kIdxNotFound) return status;
  const int leaf = c->depth;
  const int place = c->path[leaf].offset;
  int pos = 0;
  if (place != -1) {
    uint8_t* n = nullptr;
    status = FetchNode(c, c->path[leaf].node, leaf == 0, &n);
    if (status != kStatusOk) return status;
    const int place_len = EntryLengthAt(c, n, place, NodeUsed(n));
    if (place_len < 0) return kIdxBadNode;
    pos = place + place_len;
  }
  bool split = false;
  status = InsertAt(c, leaf, pos, bytes, len, true, &split);
  if (status != kStatusOk) return status;
  ++c->desc.count;
  c->state |= kCursorDescriptorChanged;
  if (split) {
    status = Search(c, entry->body, entry->value, ExactMode(c));
  } else {
    c->path[leaf].offset = pos;
    c->between = false;
    ++c->ordinal;
  }
  LetGoPath(c);
  return FinishChange(c, generation, status);
}

int32_t IdxDelete(IndexCursor* c, const IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  // A file opened read only (block 0 does not fit it) takes no change.
  if (c->file->header_damage != kStatusOk) return c->file->header_damage;
  if (entry == nullptr) return kStatusBadArgument;
  BlockLockGuard lock;
  IndexEntry key = *entry;
  const uint32_t exact = ExactMode(c);
  status = Search(c, key.body, key.value, exact);
  if (status != kStatusOk) return status;
  const int32_t generation = StartGeneration(c);
  int32_t free_error = kStatusOk;
  const int d = c->depth;
  uint8_t* n = nullptr;
  status = FetchNode(c, c->path[d].node, d == 0, &n);
  if (status != kStatusOk) return status;
  const int off = c->path[d].offset;
  const uint32_t child = EntryChild(NodeArea(n) + off);
  int level = d;
  int remove_off = off;
  if (child != kNoBlock) {
    // The successor: the first entry of the leftmost leaf below the entry's child. It takes the
    // entry's place (with the entry's child and count), then leaves its leaf.
    const uint32_t count = EntryCount(NodeArea(n) + off);
    auto descend_to_leaf = [&](int from, uint32_t first_child, uint8_t** leaf_image) -> int32_t {
      int dd = from;
      uint32_t a = first_child;
      uint8_t* m = nullptr;
      while (a != kNoBlock) {
        if (dd + 1 >= kIndexMaxLevels) return kIdxBadNode;
        ++dd;
        c->path[dd] = IndexLevel{a, -1};
        int32_t st = FetchNode(c, a, false, &m);
        if (st != kStatusOk) return st;
        a = NodeLeftChild(m);
      }
      c->depth = dd;
      *leaf_image = m;
      return NodeUsed(m) > 0 ? kStatusOk : kIdxBadNode;
    };
    uint8_t* leaf = nullptr;
    status = descend_to_leaf(d, child, &leaf);
    if (status != kStatusOk) return status;
    uint8_t successor[kEntryMaxSize];
    const int successor_len = EntryLengthAt(c, leaf, 0, NodeUsed(leaf));
    if (successor_len < 0) return kIdxBadNode;
    std::memcpy(successor, NodeArea(leaf), static_cast<size_t>(successor_len));
    SetEntryChild(successor, child);
    SetEntryCount(successor, count);
    bool split = false;
    status = ReplaceEntry(c, d, off, successor, successor_len, &split);
    if (status != kStatusOk) return status;
    if (split) {
      // The inner node split: find the successor's upper copy again; its leaf copy is the first
      // entry of the leftmost leaf below it.
      status = Search(c, successor + kEntryKeyOffset, EntryValue(successor), exact);
      if (status != kStatusOk) return status == kIdxNotFound ? kIdxBadNode : status;
      uint8_t* upper = nullptr;
      status = FetchNode(c, c->path[c->depth].node, c->depth == 0, &upper);
      if (status != kStatusOk) return status;
      const uint32_t below = EntryChild(NodeArea(upper) + c->path[c->depth].offset);
      if (below == kNoBlock) return kIdxBadNode;
      status = descend_to_leaf(c->depth, below, &leaf);
      if (status != kStatusOk) return status;
    }
    level = c->depth;
    remove_off = 0;
  }
  status = RemoveAndRebalance(c, level, remove_off, &free_error);
  if (status != kStatusOk) return status;
  if (c->desc.count > 0) --c->desc.count;
  c->state |= kCursorDescriptorChanged;
  status = Search(c, key.body, key.value, exact);
  if (status == kIdxNotFound) status = kStatusOk;
  if (status == kStatusOk) status = free_error;
  LetGoPath(c);
  return FinishChange(c, generation, status);
}

}  // namespace korva
