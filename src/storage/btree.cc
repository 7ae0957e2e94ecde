// B-tree indexes: searching and walking (inserting and deleting are btree_change.cc).
//
// Invariants of a tree (checked by IdxCheck):
//  1. The root is tagged '*BRO' and stays at the descriptor's root address; every other node is
//     tagged '*BTR'. Every node's own address is where it lies.
//  2. A node's entries lie packed in key order (and, for equal keys, value order) from the start
//     of its entry area; bytes used never exceed 1004.
//  3. A leaf has leftmost child kNoBlock and entries with child kNoBlock; an inner node has a
//     leftmost child and a child for every entry. The keys of an entry's child lie between the
//     entry's key and the next entry's key; the leftmost child's keys lie before the first key.
//     Every leaf lies at depth height - 1.
//  4. With ordinal counts: a leaf's leftmost count is 0 and its entries' counts 1; an inner node's
//     leftmost count is the total of its leftmost child, an entry's count 1 + its child's total.
//  5. Only the root may be empty; the rebalance after a delete never leaves a node below the root
//     without entries.
//
// A cursor's path holds, for each level from the root, the node and the place in it; level k + 1
// is the child at level k's place (the leftmost child for place -1). The cursor's ordinal is kept
// with the path (btree.h).
#include "storage/btree.h"

#include <algorithm>
#include <cstring>

#include "storage/btree_internal.h"
#include "storage/cache.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"

namespace korva {
namespace btree {

// ---- Layout -------------------------------------------------------------------------------------

int EntryLengthAt(const IndexCursor* c, const uint8_t* node, int off, int used) {
  if (off < 0 || used > kNodeAreaSize) return -1;
  const uint8_t* e = NodeArea(node) + off;
  if (c->string_keys) {
    if (off + kEntryHeadSize + 1 > used) return -1;
    if (e[kEntryKeyOffset] > c->key_chars) return -1;
  }
  const int len = EntryLength(c, e);
  if (len > kEntryMaxSize || off + len > used) return -1;
  return len;
}

int32_t NodeCheckVariableLayout(const IndexCursor* c, const uint8_t* node) {
  const int used = NodeUsed(node);
  if (used > kNodeAreaSize) return kIdxBadNode;
  for (int off = 0; off < used;) {
    const int len = EntryLengthAt(c, node, off, used);
    if (len < 0) return kIdxBadNode;
    off += len;
  }
  return kStatusOk;
}

int64_t NodeTotal(const IndexCursor* c, const uint8_t* node) {
  int64_t total = NodeLeftCount(node);
  const int used = NodeUsed(node);
  const int size = c->fixed_entry_size;
  if (size != 0) {
    for (int off = 0; off < used; off += size) total += EntryCount(NodeArea(node) + off);
    return total;
  }
  for (int off = 0; off < used; off += EntryLength(c, NodeArea(node) + off)) {
    total += EntryCount(NodeArea(node) + off);
  }
  return total;
}

int LastEntryOffset(const IndexCursor* c, const uint8_t* node) {
  return PrevEntryOffset(c, node, NodeUsed(node));
}

int PrevEntryOffset(const IndexCursor* c, const uint8_t* node, int off) {
  if (off <= 0) return -1;
  if (c->fixed_entry_size != 0) return off - c->fixed_entry_size;
  int prev = -1;
  for (int at = 0; at < off; at += EntryLength(c, NodeArea(node) + at)) prev = at;
  return prev;
}

int32_t FetchNode(IndexCursor* c, uint32_t address, bool root, uint8_t** image) {
  if (address == 0 || address == kNoBlock || address % kBlockSize != 0) return kIdxBadAddress;
  uint8_t* n = nullptr;
  int32_t status = CacheGetBlockHeld(c->file, address, &n, nullptr);
  if (status != kStatusOk) return status;
  if (BlockTag(n) != (root ? kTagRoot : kTagNode)) return kIdxWrongTag;
  if (BlockAddress(n) != address) return kIdxWrongAddress;
  status = NodeCheckLayout(c, n);
  if (status != kStatusOk) return status;
  *image = n;
  return kStatusOk;
}

void PinnedImage::Pin(uint8_t* image) {
  Release();
  image_ = image;
  owned_ = image != nullptr && !CacheIsPinned(image);
  if (owned_) CachePin(image);
}

void PinnedImage::Release() {
  if (image_ != nullptr && owned_) CacheUnpin(image_);
  image_ = nullptr;
  owned_ = false;
}

namespace {

// ---- Entries and comparison ---------------------------------------------------------------------

bool ReportsOrdinals(const IndexCursor* c) {
  return KeepsOrdinals(c) && (c->file->open_flags & kStoreNoOrdinals) == 0;
}

// The byte order of two keys of `n` bytes, as the C library's memory comparison gives it (only the
// sign counts), eight bytes a time read as big-endian numbers: the search's inner loop.
inline int CompareBytes(const uint8_t* a, const uint8_t* b, int n) {
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    const uint64_t x = LoadBE64(a);
    const uint64_t y = LoadBE64(b);
    if (x != y) return x < y ? -1 : 1;
  }
  return n > 0 ? std::memcmp(a, b, static_cast<size_t>(n)) : 0;
}

inline int CompareKeys(const IndexCursor* c, const uint8_t* search, const uint8_t* entry_key) {
  return c->plain_bytes ? CompareBytes(search, entry_key, c->desc.key_length)
                        : c->compare(search, entry_key, c->desc.key_length);
}

inline int CompareWithMode(const IndexCursor* c, const uint8_t* key, uint32_t value, uint32_t mode,
                           const uint8_t* e) {
  int cmp = CompareKeys(c, key, e + kEntryKeyOffset);
  if (cmp == 0 && (mode & kModeValue) != 0) {
    const uint32_t search = (mode & kModeMaxValue) != 0 ? 0xFFFFFFFFu : value;
    const uint32_t have = EntryValue(e);
    cmp = search < have ? -1 : (search > have ? 1 : 0);
  }
  if (cmp == 0 && (mode & kModeBefore) != 0) cmp = -1;
  return cmp;
}

}  // namespace

uint32_t ExactMode(const IndexCursor* c) {
  return AllowsDuplicates(c) ? kModeStop | kModeValue : kModeStop;
}

int EncodeNewEntry(const IndexCursor* c, const IndexEntry* entry, uint8_t* out) {
  StoreBE32(out + kEntryChildOffset, kNoBlock);
  StoreBE32(out + kEntryValueOffset, entry->value);
  StoreBE32(out + kEntryCountOffset, 1);
  const int len = EntryLength(c, reinterpret_cast<const uint8_t*>(entry));
  std::memcpy(out + kEntryHeadSize, entry->body, static_cast<size_t>(len - kEntryHeadSize));
  return len;
}

namespace {

// Copies the entry at `e` (`len` bytes) out, with the cursor's ordinal.
void CopyOut(const IndexCursor* c, const uint8_t* e, int len, IndexEntry* out) {
  out->child = EntryChild(e);
  out->value = EntryValue(e);
  out->ordinal = ReportsOrdinals(c) ? static_cast<uint32_t>(c->ordinal + 1) : 0;
  std::memset(out->body, 0, sizeof out->body);
  std::memcpy(out->body, e + kEntryHeadSize, static_cast<size_t>(len - kEntryHeadSize));
}

// Whether the caller's entry `later` follows (key, value) in the index's order: a greater key,
// or in an index with duplicates an equal key and a greater value. Every step of a walk checks
// it, so that a walk of a damaged index whose keys are out of order (or whose child links meet
// again) ends with kIdxOutOfOrder instead of going back or round: a walk in one direction then
// meets each entry at most once.
bool Follows(const IndexCursor* c, const uint8_t* key, uint32_t value, const IndexEntry& later) {
  int cmp = CompareKeys(c, key, later.body);
  if (cmp == 0 && AllowsDuplicates(c))
    cmp = value < later.value ? -1 : (value > later.value ? 1 : 0);
  return cmp < 0;
}

// As Follows, for two entries' bytes (in a node): whether `later` follows `earlier`.
bool FollowsInNode(const IndexCursor* c, const uint8_t* earlier, const uint8_t* later) {
  int cmp = CompareKeys(c, earlier + kEntryKeyOffset, later + kEntryKeyOffset);
  if (cmp == 0 && AllowsDuplicates(c)) {
    const uint32_t a = EntryValue(earlier);
    const uint32_t b = EntryValue(later);
    cmp = a < b ? -1 : (a > b ? 1 : 0);
  }
  return cmp < 0;
}

// The total of the whole tree: the root's total with ordinal counts, else the entry count.
int64_t TreeTotal(const IndexCursor* c, const uint8_t* root) {
  return KeepsOrdinals(c) ? NodeTotal(c, root) : static_cast<int64_t>(c->desc.count);
}

// ---- Search -------------------------------------------------------------------------------------

}  // namespace

int32_t Search(IndexCursor* c, const uint8_t* key, uint32_t value, uint32_t mode,
               uint8_t** last_node) {
  const bool ords = KeepsOrdinals(c);
  int64_t before = 0;  // entries before the place reached so far
  bool found = false;
  bool equal_last = false;
  uint32_t address = c->desc.root;
  // The nodes likely at the depth reached (the product of the fan-outs of the nodes above), and
  // at every depth down to it. The first depth that does not fit the cache with those above it
  // may keep some of its nodes; the depths below it cannot, and are let go.
  int64_t reach = 1;
  int64_t reached = 1;
  c->cold_depth = 0;
  for (int depth = 0;; ++depth) {
    if (depth >= kIndexMaxLevels) return kIdxBadNode;
    uint8_t* n = nullptr;
    int32_t status = FetchNode(c, address, depth == 0, &n);
    if (status != kStatusOk) return status;
    const int used = NodeUsed(n);
    if (c->cold_depth == 0) {
      if (depth > 0 && reached - reach > kCacheSlots) {
        c->cold_depth = depth;
      } else {
        // Entries of the largest size give the fewest: the judgement errs towards keeping.
        reach *= 1 + (c->fixed_entry_size != 0 ? FixedEntries(c, used)
                                               : used / IdxMaxEntrySize(c->desc));
        reached += reach;
      }
    }
    int place = -1;
    bool equal = false;
    const int size = c->fixed_entry_size;
    if (size != 0 && FixedEntriesFill(c, used)) {
      // The scan below stops at the first entry the key is not greater than. A node keeps its
      // entries in order, so with entries of one size that entry is found by halving; the place
      // and the counts passed are then those the scan gives.
      const int count = FixedEntries(c, used);
      int lo = 0;
      int hi = count;
      while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (CompareWithMode(c, key, value, mode, NodeArea(n) + mid * size) > 0) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      equal = lo < count && CompareWithMode(c, key, value, mode, NodeArea(n) + lo * size) == 0;
      const int last = equal ? lo : lo - 1;
      if (last >= 0) {
        place = last * size;
        if (ords) {
          before += NodeLeftCount(n);
          for (int j = 0; j < last; ++j) before += EntryCount(NodeArea(n) + j * size);
        }
      }
    } else {
      int off = 0;
      int64_t pending = ords ? NodeLeftCount(n) : 0;
      while (off < used) {
        const uint8_t* e = NodeArea(n) + off;
        const int cmp = CompareWithMode(c, key, value, mode, e);
        if (cmp < 0) break;
        before += pending;
        place = off;
        if (cmp == 0) {
          equal = true;
          break;
        }
        pending = ords ? EntryCount(e) : 0;
        off += EntryLength(c, e);
      }
    }
    c->path[depth] = IndexLevel{address, place};
    c->depth = depth;
    if (last_node != nullptr) *last_node = n;
    found = found || equal;
    equal_last = equal;
    if (equal && (mode & kModeStop) != 0) break;
    const uint32_t child = place == -1 ? NodeLeftChild(n) : EntryChild(NodeArea(n) + place);
    if (child == kNoBlock) break;
    if (place != -1) ++before;  // the place's own entry precedes its child's entries
    address = child;
  }
  // Not found at the last level: between the place's entry (or what precedes a place -1) and
  // the entry after it.
  c->between = !equal_last;
  c->ordinal = !equal_last && c->path[c->depth].offset == -1 ? before - 1 : before;
  return found ? kStatusOk : kIdxNotFound;
}

namespace {

// Copies the entry the path stands on.
// `node`, when given, is the image of the deepest level's node, fetched with nothing requested
// since (as Search leaves it).
int32_t CopyCurrent(IndexCursor* c, IndexEntry* out, uint8_t* node = nullptr) {
  uint8_t* n = node;
  const IndexLevel& level = c->path[c->depth];
  if (n == nullptr) {
    int32_t status = FetchNode(c, level.node, c->depth == 0, &n);
    if (status != kStatusOk) return status;
  }
  const int len = EntryLengthAt(c, n, level.offset, NodeUsed(n));
  if (len < 0) return kIdxBadNode;
  CopyOut(c, NodeArea(n) + level.offset, len, out);
  return kStatusOk;
}

// ---- Walking ------------------------------------------------------------------------------------

int32_t StepNext(IndexCursor* c, IndexEntry* out) {
  int d = c->depth;
  uint8_t* n = nullptr;
  int32_t status = FetchNode(c, c->path[d].node, d == 0, &n);
  if (status != kStatusOk) return status;
  int used = NodeUsed(n);
  int off = c->path[d].offset;
  if (off >= 0 && off < used && EntryChild(NodeArea(n) + off) == kNoBlock) {
    // The common step: from an entry of a leaf to the next entry of the same leaf, whose order is
    // checked on the node's bytes.
    const int len = EntryLengthAt(c, n, off, used);
    if (len < 0) return kIdxBadNode;
    const int next = off + len;
    if (next < used) {
      const int next_len = EntryLengthAt(c, n, next, used);
      if (next_len < 0) return kIdxBadNode;
      const uint8_t* e = NodeArea(n) + off;
      const uint8_t* f = NodeArea(n) + next;
      if (!FollowsInNode(c, e, f)) return kIdxOutOfOrder;
      c->path[d].offset = next;
      c->between = false;
      ++c->ordinal;
      CopyOut(c, f, next_len, out);
      return kStatusOk;
    }
  }
  uint32_t child = kNoBlock;
  // The entry the position stands on (or, between entries, the one before it): the next entry
  // must follow it.
  IndexEntry before;
  bool have_before = false;
  if (off == -1) {
    child = NodeLeftChild(n);
  } else if (off < used) {
    const int len = EntryLengthAt(c, n, off, used);
    if (len < 0) return kIdxBadNode;
    CopyOut(c, NodeArea(n) + off, len, &before);
    have_before = true;
    child = EntryChild(NodeArea(n) + off);
  }
  // Down into the place's child and on to its leftmost leaf.
  while (child != kNoBlock) {
    if (d + 1 >= kIndexMaxLevels) return kIdxBadNode;
    ++d;
    c->path[d] = IndexLevel{child, -1};
    c->depth = d;
    status = FetchNode(c, child, false, &n);
    if (status != kStatusOk) return status;
    child = NodeLeftChild(n);
  }
  // Step on; past the end of a node, up one level and on there. The node of the deepest level is
  // `n` already (fetched last, nothing requested since).
  for (bool fetched = true;; fetched = false) {
    if (!fetched) {
      status = FetchNode(c, c->path[d].node, d == 0, &n);
      if (status != kStatusOk) return status;
    }
    used = NodeUsed(n);
    off = c->path[d].offset;
    if (off == -1) {
      off = 0;
    } else if (off < used) {
      const int len = EntryLengthAt(c, n, off, used);
      if (len < 0) return kIdxBadNode;
      off += len;
    } else {
      off = used;
    }
    c->path[d].offset = off;
    if (off < used) {
      const int len = EntryLengthAt(c, n, off, used);
      if (len < 0) return kIdxBadNode;
      c->depth = d;
      c->between = false;
      ++c->ordinal;
      CopyOut(c, NodeArea(n) + off, len, out);
      if (have_before && !Follows(c, before.body, before.value, *out)) return kIdxOutOfOrder;
      return kStatusOk;
    }
    if (d == 0) {
      c->depth = 0;
      c->between = false;
      c->ordinal = TreeTotal(c, n);
      return kIdxEnd;
    }
    LetGoLeaf(c, d);  // walked off the end of this leaf
    --d;
  }
}

int32_t StepPrev(IndexCursor* c, IndexEntry* out) {
  int d = c->depth;
  uint8_t* n = nullptr;
  int32_t status = FetchNode(c, c->path[d].node, d == 0, &n);
  if (status != kStatusOk) return status;
  const int off = c->path[d].offset;
  // A position between entries has the entry before it as its ordinal already; just after an
  // entry, that entry is the one before.
  const bool between = c->between || off == -1;
  // The entry the position stands on: the entry before it must precede it.
  IndexEntry after;
  bool have_after = false;
  if (!between && off < NodeUsed(n)) {
    const int len = EntryLengthAt(c, n, off, NodeUsed(n));
    if (len < 0) return kIdxBadNode;
    CopyOut(c, NodeArea(n) + off, len, &after);
    have_after = true;
  }
  if (!between) {
    const int used = NodeUsed(n);
    const int prev = PrevEntryOffset(c, n, std::min(off, used));
    c->path[d].offset = prev;
    uint32_t child = prev == -1 ? NodeLeftChild(n) : EntryChild(NodeArea(n) + prev);
    // Down through the entry's child along the last entries to a leaf.
    while (child != kNoBlock) {
      if (d + 1 >= kIndexMaxLevels) return kIdxBadNode;
      status = FetchNode(c, child, false, &n);
      if (status != kStatusOk) return status;
      const int last = LastEntryOffset(c, n);
      ++d;
      c->path[d] = IndexLevel{child, last};
      c->depth = d;
      child = last == -1 ? NodeLeftChild(n) : EntryChild(NodeArea(n) + last);
    }
  }
  // Up while the place is before the first entry: the place above is the entry before.
  while (c->path[d].offset == -1) {
    if (d == 0) {
      c->depth = 0;
      c->between = true;
      c->ordinal = -1;
      return kIdxEnd;
    }
    --d;
  }
  c->depth = d;
  c->between = false;
  if (!between) --c->ordinal;
  status = CopyCurrent(c, out);
  if (status == kStatusOk && have_after && !Follows(c, out->body, out->value, after)) {
    return kIdxOutOfOrder;
  }
  return status;
}

// Whether the path stands on an entry (not before the first, after the last or between).
bool OnEntry(IndexCursor* c) {
  const IndexLevel& level = c->path[c->depth];
  if (c->between || level.offset < 0) return false;
  uint8_t* n = nullptr;
  if (FetchNode(c, level.node, c->depth == 0, &n) != kStatusOk) return false;
  return level.offset < NodeUsed(n);
}

void PositionFirst(IndexCursor* c) {
  c->depth = 0;
  c->path[0] = IndexLevel{c->desc.root, -1};
  c->between = true;
  c->ordinal = -1;
}

int32_t PositionLast(IndexCursor* c) {
  uint8_t* root = nullptr;
  int32_t status = FetchNode(c, c->desc.root, true, &root);
  if (status != kStatusOk) return status;
  c->depth = 0;
  c->path[0] = IndexLevel{c->desc.root, NodeUsed(root)};
  c->between = false;
  c->ordinal = TreeTotal(c, root);
  return kStatusOk;
}

struct SavedPosition {
  int depth;
  bool between;
  int64_t ordinal;
  IndexLevel path[kIndexMaxLevels];
};

SavedPosition SavePosition(const IndexCursor* c) {
  SavedPosition s;
  s.depth = c->depth;
  s.between = c->between;
  s.ordinal = c->ordinal;
  std::memcpy(s.path, c->path, sizeof s.path);
  return s;
}

void RestorePosition(IndexCursor* c, const SavedPosition& s) {
  c->depth = s.depth;
  c->between = s.between;
  c->ordinal = s.ordinal;
  std::memcpy(c->path, s.path, sizeof s.path);
}

// Stands on the n-th entry (1-based). The path is left as it was when there is none.
int32_t SeekOrdinal(IndexCursor* c, int64_t n, IndexEntry* out) {
  if (n < 1) return kIdxNotFound;
  const SavedPosition saved = SavePosition(c);
  auto not_found = [&]() {
    RestorePosition(c, saved);
    return kIdxNotFound;
  };
  int64_t base = 0;  // entries before the current subtree
  uint32_t address = c->desc.root;
  for (int depth = 0; depth < kIndexMaxLevels; ++depth) {
    uint8_t* node = nullptr;
    int32_t status = FetchNode(c, address, depth == 0, &node);
    if (status != kStatusOk) return status;
    const int64_t left = NodeLeftCount(node);
    uint32_t child = kNoBlock;
    if (n <= base + left) {
      c->path[depth] = IndexLevel{address, -1};
      child = NodeLeftChild(node);
    } else {
      base += left;
      const int used = NodeUsed(node);
      int off = 0;
      for (; off < used; off += EntryLength(c, NodeArea(node) + off)) {
        const uint8_t* e = NodeArea(node) + off;
        if (n == base + 1) {
          c->path[depth] = IndexLevel{address, off};
          c->depth = depth;
          c->between = false;
          c->ordinal = n - 1;
          CopyOut(c, e, EntryLength(c, e), out);
          return kStatusOk;
        }
        const int64_t count = EntryCount(e);
        if (n <= base + count) {
          c->path[depth] = IndexLevel{address, off};
          child = EntryChild(e);
          base += 1;
          break;
        }
        base += count;
      }
      if (off >= used) return not_found();  // beyond the last entry
    }
    if (child == kNoBlock) return not_found();  // counts that promise more than the tree holds
    address = child;
  }
  return kIdxBadNode;
}

}  // namespace

// The common start of every cursor operation. The descriptor is read under the block lock: a
// rollback sets it again from the cluster.
int32_t CheckCursor(const IndexCursor* c) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (c == nullptr) return kStatusBadArgument;
  if (c->desc.root == 0) return kIdxNotDefined;
  return kStatusOk;
}

}  // namespace btree

using namespace btree;  // NOLINT: the internals of this subsystem

// ---- Cursor set-up ------------------------------------------------------------------------------

int32_t IdxMaxEntrySize(const IndexDescriptor& d) {
  const bool string_keys = KeyIsString(d.key_type);
  const int chars = d.key_length != 0 ? d.key_length : kDefaultStringChars;
  const int key = string_keys ? 1 + chars : d.key_length;
  const int data = d.data_length == kNoData ? 0 : d.data_length;
  return kEntryHeadSize + key + data;
}

int32_t IdxPrepare(IndexCursor* c) {
  const IndexDescriptor& d = c->desc;
  if (IdxMaxEntrySize(d) > kEntryMaxSize) return kStatusOutOfRange;
  if (d.height < 1 || d.height > kIndexMaxLevels) return kStatusOutOfRange;
  c->string_keys = KeyIsString(d.key_type);
  c->key_chars = c->string_keys ? (d.key_length != 0 ? d.key_length : kDefaultStringChars) : 0;
  c->data_size = d.data_length == kNoData ? 0 : d.data_length;
  c->compare = KeyCompareFor(d.key_type, &c->plain_bytes);
  // Every entry of an index without string keys has the one size, data or none.
  c->fixed_entry_size = c->string_keys ? 0 : kEntryHeadSize + d.key_length + c->data_size;
  c->fixed_reciprocal =
      c->fixed_entry_size != 0 ? (1u << kFixedShift) / static_cast<uint32_t>(c->fixed_entry_size) + 1 : 0;
  return kStatusOk;
}

// ---- Entries ------------------------------------------------------------------------------------

int32_t IdxMakeKey(const IndexCursor* c, IndexEntry* entry, const void* key, uint32_t value) {
  entry->child = kNoBlock;
  entry->value = value;
  entry->ordinal = 0;
  if (c->string_keys) {
    const char* text = static_cast<const char*>(key);
    size_t n = 0;
    while (n < static_cast<size_t>(c->key_chars) && text[n] != '\0') ++n;
    entry->body[0] = static_cast<uint8_t>(n);
    std::memcpy(entry->body + 1, text, n);
    return kEntryHeadSize + 1 + static_cast<int32_t>(n);
  }
  std::memcpy(entry->body, key, c->desc.key_length);
  return kEntryHeadSize + c->desc.key_length;
}

int32_t IdxMakeEntry(const IndexCursor* c, IndexEntry* entry, const void* key, uint32_t value,
                     const void* data) {
  const int32_t len = IdxMakeKey(c, entry, key, value);
  if (c->data_size == 0) return len;
  uint8_t* at = entry->body + (len - kEntryHeadSize);
  if (data != nullptr) {
    std::memcpy(at, data, static_cast<size_t>(c->data_size));
  } else {
    std::memset(at, 0, static_cast<size_t>(c->data_size));
  }
  return len + c->data_size;
}

int32_t IdxGetKey(const IndexCursor* c, const IndexEntry* entry, void* out, int32_t size) {
  if (size <= 0) return 0;
  if (c->string_keys) {
    const int32_t n = std::min<int32_t>(std::min<int32_t>(entry->body[0], c->key_chars), size);
    std::memcpy(out, entry->body + 1, static_cast<size_t>(n));
    return n;
  }
  const int32_t n = std::min<int32_t>(c->desc.key_length, size);
  std::memcpy(out, entry->body, static_cast<size_t>(n));
  return n;
}

int32_t IdxGetData(const IndexCursor* c, const IndexEntry* entry, void* out) {
  if (c->data_size == 0) return 0;
  const int key =
      c->string_keys ? 1 + std::min<int>(entry->body[0], c->key_chars) : c->desc.key_length;
  std::memcpy(out, entry->body + key, static_cast<size_t>(c->data_size));
  return c->data_size;
}

uint32_t IdxGetValue(const IndexEntry* entry) {
  return entry->value;
}
uint32_t IdxGetOrdinal(const IndexEntry* entry) {
  return entry->ordinal;
}

// ---- Searching and walking ----------------------------------------------------------------------

int32_t IdxFind(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  IndexEntry key = *entry;
  if (!AllowsDuplicates(c)) {
    uint8_t* node = nullptr;
    status = Search(c, key.body, 0, kModeStop, &node);
    if (status == kStatusOk) status = CopyCurrent(c, entry, node);
    LetGoPath(c);
    return status;
  }
  // Before the first of the equal keys, then one on: the first duplicate if there is one.
  status = Search(c, key.body, 0, kModeStop | kModeBefore);
  if (status != kIdxNotFound) return status;
  const SavedPosition place = SavePosition(c);
  IndexEntry next;
  status = StepNext(c, &next);
  if (status == kStatusOk && CompareKeys(c, key.body, next.body) == 0) {
    *entry = next;
    LetGoPath(c);
    return kStatusOk;
  }
  if (status != kStatusOk && status != kIdxEnd) return status;
  RestorePosition(c, place);  // back where the key would be
  return kIdxNotFound;
}

int32_t IdxFindExact(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  IndexEntry key = *entry;
  uint8_t* node = nullptr;
  status = Search(c, key.body, key.value, ExactMode(c), &node);
  if (status == kStatusOk) status = CopyCurrent(c, entry, node);
  LetGoPath(c);
  return status;
}

int32_t IdxFindNext(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  IndexEntry key = *entry;
  status = Search(c, key.body, key.value, ExactMode(c));
  if (status != kStatusOk && status != kIdxNotFound) return status;
  status = StepNext(c, entry);
  // The entry after the pair follows it: in a damaged index whose keys are out of order the
  // search may land before the pair, and a walk by key would go round for ever.
  if (status == kStatusOk && !Follows(c, key.body, key.value, *entry)) return kIdxOutOfOrder;
  return status;
}

int32_t IdxFindAtLeast(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  IndexEntry key = *entry;
  status = Search(c, key.body, 0, kModeStop | kModeBefore);
  if (status != kStatusOk && status != kIdxNotFound) return status;
  status = StepNext(c, entry);
  if (status == kStatusOk && CompareKeys(c, key.body, entry->body) > 0) return kIdxOutOfOrder;
  return status;
}

int32_t IdxFirst(IndexCursor* c) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  uint8_t* root = nullptr;
  status = FetchNode(c, c->desc.root, true, &root);
  if (status != kStatusOk) return status;
  PositionFirst(c);
  return kStatusOk;
}

int32_t IdxLast(IndexCursor* c) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  return PositionLast(c);
}

int32_t IdxNext(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  return StepNext(c, entry);
}

int32_t IdxPrev(IndexCursor* c, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  return StepPrev(c, entry);
}

int32_t IdxSeekOrdinal(IndexCursor* c, int64_t n, IndexEntry* entry) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  if (!KeepsOrdinals(c)) return kStatusBadArgument;
  BlockLockGuard lock;
  status = SeekOrdinal(c, n, entry);
  if (status == kStatusOk) LetGoLeaf(c, c->depth);
  return status;
}

int32_t IdxReadMany(IndexCursor* c, const IndexEntry* start, IndexEntry* out, int32_t n) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  if (start == nullptr) {
    uint8_t* root = nullptr;
    status = FetchNode(c, c->desc.root, true, &root);
    if (status != kStatusOk) return status;
    PositionFirst(c);
  } else {
    IndexEntry key = *start;
    status = Search(c, key.body, key.value, ExactMode(c));
    if (status != kStatusOk && status != kIdxNotFound) return status;
  }
  int32_t read = 0;
  while (read < n) {
    status = StepNext(c, &out[read]);
    if (status != kStatusOk) {
      if (read == 0 && status != kIdxEnd) return status;
      break;
    }
    ++read;
  }
  return read;
}

int32_t IdxSkip(IndexCursor* c, IndexEntry* entry, int64_t n) {
  int32_t status = CheckCursor(c);
  if (status != kStatusOk) return status;
  BlockLockGuard lock;
  if (n == 0) return OnEntry(c) ? CopyCurrent(c, entry) : kIdxEnd;
  if (KeepsOrdinals(c)) {
    // The target's position: a position between entries holds the entry before it, which the
    // first step back returns.
    const bool between = c->between || c->path[c->depth].offset == -1;
    int64_t target = c->ordinal + n;
    if (n < 0 && between) ++target;
    uint8_t* root = nullptr;
    status = FetchNode(c, c->desc.root, true, &root);
    if (status != kStatusOk) return status;
    const int64_t total = TreeTotal(c, root);
    if (target >= total) {
      status = PositionLast(c);
      return status == kStatusOk ? kIdxEnd : status;
    }
    if (target < 0) {
      PositionFirst(c);
      return kIdxEnd;
    }
    return SeekOrdinal(c, target + 1, entry);
  }
  for (int64_t i = 0; i < (n > 0 ? n : -n); ++i) {
    status = n > 0 ? StepNext(c, entry) : StepPrev(c, entry);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

}  // namespace korva
