// Internals of the B-tree shared by btree.cc (search, walk), btree_change.cc (insert, delete) and
// btree_check.cc (check and release): node and entry accessors on block images, node reading,
// pinning, the search.
//
// Node images are the block cache's (cache.h): a pointer stays valid only until the next cache
// request unless its slot is pinned (PinnedImage).
#pragma once

#include <cstdint>

#include "platform/endian.h"
#include "storage/btree.h"
#include "storage/cache.h"
#include "storage/errors.h"
#include "storage/format.h"

namespace korva {
namespace btree {

// ---- Node fields --------------------------------------------------------------------------------

inline uint32_t NodeLeftChild(const uint8_t* n) {
  return LoadBE32(n + kNodeLeftChildOffset);
}
inline uint32_t NodeLeftCount(const uint8_t* n) {
  return LoadBE32(n + kNodeLeftCountOffset);
}
inline int NodeUsed(const uint8_t* n) {
  return LoadBE16(n + kNodeUsedOffset);
}
inline void SetNodeLeftChild(uint8_t* n, uint32_t v) {
  StoreBE32(n + kNodeLeftChildOffset, v);
}
inline void SetNodeLeftCount(uint8_t* n, uint32_t v) {
  StoreBE32(n + kNodeLeftCountOffset, v);
}
inline void SetNodeUsed(uint8_t* n, int v) {
  StoreBE16(n + kNodeUsedOffset, static_cast<uint16_t>(v));
}
inline uint8_t* NodeArea(uint8_t* n) {
  return n + kNodeAreaOffset;
}
inline const uint8_t* NodeArea(const uint8_t* n) {
  return n + kNodeAreaOffset;
}

// ---- Entry fields (on an entry's bytes inside a node or a buffer) -------------------------------

inline uint32_t EntryChild(const uint8_t* e) {
  return LoadBE32(e + kEntryChildOffset);
}
inline uint32_t EntryValue(const uint8_t* e) {
  return LoadBE32(e + kEntryValueOffset);
}
inline uint32_t EntryCount(const uint8_t* e) {
  return LoadBE32(e + kEntryCountOffset);
}
inline void SetEntryChild(uint8_t* e, uint32_t v) {
  StoreBE32(e + kEntryChildOffset, v);
}
inline void SetEntryCount(uint8_t* e, uint32_t v) {
  StoreBE32(e + kEntryCountOffset, v);
}

// Whether the index keeps ordinal counts.
inline bool KeepsOrdinals(const IndexCursor* c) {
  return (c->desc.flags & kIndexOrdinals) != 0;
}
inline bool AllowsDuplicates(const IndexCursor* c) {
  return (c->desc.flags & kIndexDuplicates) != 0;
}

// The shift of IndexCursor::fixed_reciprocal.
constexpr int kFixedShift = 20;
// used / fixed_entry_size, for `used` within a node's 1004 bytes: the division every node fetch
// and every level of a search makes, as a multiplication. Exact: with r = 2^20 / size + 1 (whole
// part), r * size = 2^20 + e for an e from 1 to size, so used * r / 2^20 exceeds used / size by
// used * e / (size * 2^20), less than 1 / size while used * size stays below 2^20 (1004 * 112 is
// 112,448): too little to reach the next whole number.
// REQUIRES: entries of one size (fixed_entry_size not 0); `used` from 0 to 1004.
inline int FixedEntries(const IndexCursor* c, int used) {
  return static_cast<int>((static_cast<uint32_t>(used) * c->fixed_reciprocal) >> kFixedShift);
}
// Whether `used` bytes (0 to 1004) hold a whole number of entries of the fixed size.
inline bool FixedEntriesFill(const IndexCursor* c, int used) {
  return FixedEntries(c, used) * c->fixed_entry_size == used;
}

// The length of the entry at `off` of a node whose entry area uses `used` bytes, or -1 when the
// entry does not fit within them (or its string key is longer than the index allows).
int EntryLengthAt(const IndexCursor* c, const uint8_t* node, int off, int used);
// The length of an entry held in a buffer (its key length byte trusted).
inline int EntryLength(const IndexCursor* c, const uint8_t* entry) {
  if (c->fixed_entry_size != 0) return c->fixed_entry_size;
  const int key = c->string_keys ? 1 + entry[kEntryKeyOffset] : c->desc.key_length;
  return kEntryHeadSize + key + c->data_size;
}
// NodeCheckLayout for entries that vary in size: each entry's length read in turn.
int32_t NodeCheckVariableLayout(const IndexCursor* c, const uint8_t* node);
// 0 when the node's bytes used are at most 1004 and its entries tile them exactly, else
// kIdxBadNode. Every node fetch checks it.
inline int32_t NodeCheckLayout(const IndexCursor* c, const uint8_t* node) {
  if (c->fixed_entry_size == 0) return NodeCheckVariableLayout(c, node);
  const int used = NodeUsed(node);
  return used <= kNodeAreaSize && FixedEntriesFill(c, used) ? kStatusOk : kIdxBadNode;
}
// The node's total: its leftmost count plus the ordinal counts of its entries.
int64_t NodeTotal(const IndexCursor* c, const uint8_t* node);
// The offset of the last entry, or -1 for an empty node. REQUIRES: a checked layout.
int LastEntryOffset(const IndexCursor* c, const uint8_t* node);
// The offset of the entry before the one at `off` (-1 when `off` is the first). REQUIRES: a
// checked layout and `off` an entry start or the bytes used.
int PrevEntryOffset(const IndexCursor* c, const uint8_t* node, int off);

// Reads the node at `address` through the cache and checks it: the address a multiple of the
// block size (kIdxBadAddress), the tag '*BRO' for the root and '*BTR' below (kIdxWrongTag), the
// own address (kIdxWrongAddress), the layout (kIdxBadNode).
// REQUIRES, as for every function here that reaches the cache: the caller holds the block lock
// (every index operation does for its whole length, having checked the engine's initialisation).
int32_t FetchNode(IndexCursor* c, uint32_t address, bool root, uint8_t** image);

// The end of an operation that stands on a leaf below the root: the leaf is let go in the cache
// (CacheLetGo), so that the slots it and the next operations' leaves take are given up before
// those of the upper levels, which every operation passes through. A leaf is a node at depth
// height - 1 (invariant 3 of a tree); on a damaged tree the hint may name another node, which
// changes nothing but what the cache keeps.
inline void LetGoLeaf(const IndexCursor* c, int depth) {
  if (depth > 0 && depth == static_cast<int>(c->desc.height) - 1) {
    CacheLetGoHeld(c->file, c->path[depth].node);
  }
}
// The end of an operation whose path a search made: the leaf is let go as by LetGoLeaf, and with
// it the path's nodes from the search's cold depth down (IndexCursor::cold_depth).
inline void LetGoPath(const IndexCursor* c) {
  int from = static_cast<int>(c->desc.height) - 1;
  if (c->cold_depth > 0 && c->cold_depth < from) from = c->cold_depth;
  if (from < 1) return;
  for (int d = from; d <= c->depth; ++d) CacheLetGoHeld(c->file, c->path[d].node);
}

// Pins a cache image for its scope. An image that was pinned already stays pinned afterwards.
class PinnedImage {
 public:
  PinnedImage() = default;
  explicit PinnedImage(uint8_t* image) { Pin(image); }
  ~PinnedImage() { Release(); }
  PinnedImage(const PinnedImage&) = delete;
  PinnedImage& operator=(const PinnedImage&) = delete;

  void Pin(uint8_t* image);
  // Unpins now.
  void Release();
  // The slot was dropped from the cache (a freed block): nothing to unpin.
  void Forget() { image_ = nullptr; }

 private:
  uint8_t* image_ = nullptr;
  bool owned_ = false;
};

// ---- The search, shared by the walks and the changes ------------------------------------------

// Search modes.
constexpr uint32_t kModeStop = 1;      // stop at the first level where the key is found
constexpr uint32_t kModeValue = 2;     // equal keys: compare the values too
constexpr uint32_t kModeBefore = 4;    // an equal key counts as greater (before the first equal)
constexpr uint32_t kModeMaxValue = 8;  // with kModeValue: the search value counts as 0xFFFFFFFF

// The common start of every cursor operation: kStoreNotInitialised before the engine is
// initialised, kStatusBadArgument for no cursor, kIdxNotDefined for a cursor on no index; else 0.
int32_t CheckCursor(const IndexCursor* c);
// The mode that finds one entry exactly: by key, and by value too where keys may repeat.
uint32_t ExactMode(const IndexCursor* c);
// The node bytes of `entry` for insertion: child kNoBlock, ordinal count 1. Returns its length.
// REQUIRES: `out` holds kEntryMaxSize bytes.
int EncodeNewEntry(const IndexCursor* c, const IndexEntry* entry, uint8_t* out);

// Descends from the root for (key, value) with the search mode bits. Records the path; the
// position is on the entry found, or at the place where the key would be (on the last entry
// before it, or between entries at the start of a leaf). 0 when the key was found at any level,
// else kIdxNotFound; node failures pass through. `*last_node`, when asked for, is the image of the
// deepest node reached.
int32_t Search(IndexCursor* c, const uint8_t* key, uint32_t value, uint32_t mode,
               uint8_t** last_node = nullptr);

}  // namespace btree
}  // namespace korva
