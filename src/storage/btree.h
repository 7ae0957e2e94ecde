// B-tree indexes. An index maps keys to 32-bit values (and optional fixed-size data) inside a
// storage file. It is a B-tree of 1024-byte nodes (format.h) whose root stays at one address for
// the life of the index; its definition lives in a slot of a cluster header (cluster.h). An index
// may allow duplicate keys (entries with equal keys are then ordered by value, unsigned) and may
// keep ordinal counts, so that the n-th entry in key order can be reached directly and every entry
// found reports its position.
//
// All operations work through an IndexCursor: an open index (IndexOpen, cluster.h) with a
// remembered path from the root to the current position. A position is either on an entry, or
// between two entries (before the first, after the last). IdxNext gives the entry after the
// position, IdxPrev the one before it.
//
// Every operation runs under the engine's block lock and reads nodes through the block cache;
// every operation on a cursor first answers kIdxNotDefined when the cursor's root address is 0.
// Statuses: kIdxNotFound, kIdxEnd (end or beginning reached), kIdxNotDefined, kIdxDuplicate,
// kIdxBadAddress, kIdxBadNode (a node whose bytes used or entries do not fit its entry area),
// kIdxWrongTag, kIdxWrongAddress, kIdxNoBlock, kIdxOutOfOrder; block I/O errors pass through.
//
// Walks are bounded by what the file holds. Every step (IdxNext, IdxPrev, IdxFindNext,
// IdxFindAtLeast, and the steps inside IdxReadMany and IdxSkip) checks that the entry it gives
// follows (precedes) the one it started from in the index's order, else kIdxOutOfOrder: so a walk
// in one direction meets every entry at most once and ends, even on a damaged index whose keys
// are out of order or whose child links meet again. The check (IdxCheck) enters at most one node
// per block of the file.
//
// Failures part way. A change writes nothing itself: it changes node images in the cache, and a
// block that cannot be written back stays changed there (cache.h), so a failing write never
// leaves a change half done; it is reported by the flush at the end of a written-through
// operation (the change itself is complete) or by a later one. A split or merge that cannot read
// a node or have a new block part way returns that failure, the blocks already changed staying in
// the cache as they are; the journal's rollback is the remedy then.
#pragma once

#include <cstdint>

#include "storage/format.h"
#include "storage/keycompare.h"
#include "storage/lockedlist.h"

namespace korva {

struct StorageFile;
struct ClusterContext;

constexpr int kIndexMaxLevels = 32;

// Cursor state flags.
constexpr uint32_t kCursorRootChanged = 0x1 | 0x2;
constexpr uint32_t kCursorDescriptorChanged = 0x4;
// Cursor mode flags: every change is flushed at the end of the operation.
constexpr uint32_t kCursorWriteThrough = 0x20;

// One level of a cursor's path: a node and a byte offset into its entry area. Offset -1 is before
// the first entry (for an inner node: the leftmost child); an offset equal to the bytes used is
// after the last entry.
struct IndexLevel {
  uint32_t node;
  int32_t offset;
};

struct IndexCursor {
  ListLink link;         // in the cluster's list of open cursors
  uint32_t state;        // kCursor...Changed
  uint32_t mode;         // kCursorWriteThrough
  IndexDescriptor desc;  // the working copy of the index's descriptor
  int32_t index_number;  // 0 to 23
  KeyCompareFn compare;
  bool plain_bytes;          // a plain byte comparison over the key length may replace `compare`
  int32_t fixed_entry_size;  // 12 + key length + data length, or 0 when entries vary in size
  StorageFile* file;
  ClusterContext* cluster;
  int32_t depth;  // the deepest level of the path
  IndexLevel path[kIndexMaxLevels];
  // Whether the position lies just after the entry at the deepest place (or, for place -1, just
  // before the node's first entry) instead of on it: a search that did not find its key leaves
  // the position between the last entry before the key and the first one after it.
  bool between;
  // The 0-based position in key order of the entry the path stands on, or of the entry before a
  // position between entries (-1 before the first entry, the entry count after the last).
  int64_t ordinal;
  // Set by every search: the shallowest depth below the root at which the path's nodes are
  // likely more than the block cache can keep (judged from the entries of the nodes above it);
  // from there down, the nodes of the path are let go in the cache when an operation ends, so that
  // the slots go to the levels above. 0 when the search judged no level so.
  int32_t cold_depth;
  // Layout, from the descriptor (IdxPrepare).
  bool string_keys;   // key types 4 and 5
  int32_t key_chars;  // string keys: the most characters a key holds
  int32_t data_size;  // bytes of data per entry (0 for none)
  // With entries of one size: 2^20 / fixed_entry_size + 1, which turns the division of a node's
  // bytes used by the entry size into a multiplication (FixedEntries in btree_internal.h).
  uint32_t fixed_reciprocal;
};

// The caller's buffer for one entry: laid out like a node entry, the head in host order.
struct IndexEntry {
  uint32_t child;  // filled by the engine
  uint32_t value;
  uint32_t ordinal;  // on output: the 1-based position, or 0 (no ordinal counts, or switched off)
  uint8_t body[kEntryMaxSize - kEntryHeadSize];  // key, then data
};
static_assert(sizeof(IndexEntry) == kEntryMaxSize, "an entry buffer is 112 bytes");

// ---- Cursor set-up ------------------------------------------------------------------------------

// The size of the largest entry of an index with descriptor `d`.
int32_t IdxMaxEntrySize(const IndexDescriptor& d);
// Fills the comparison routine and the layout of `cursor` from its descriptor. 0, or
// kStatusOutOfRange when the descriptor allows entries of more than 112 bytes or names a height
// outside 1 to 32.
int32_t IdxPrepare(IndexCursor* cursor);

// ---- Entries ------------------------------------------------------------------------------------

// Builds the search entry for `key` in `entry`: child kNoBlock, the value, ordinal 0, the key.
// `key` is a C string for string keys (cut to the most characters a key holds, stored as a length
// byte and the characters), else key-length bytes. Returns 12 + the stored key length.
int32_t IdxMakeKey(const IndexCursor* cursor, IndexEntry* entry, const void* key, uint32_t value);
// As IdxMakeKey, then copies the data (data-length bytes; ignored without data) behind the key.
// Returns the entry length.
int32_t IdxMakeEntry(const IndexCursor* cursor, IndexEntry* entry, const void* key, uint32_t value,
                     const void* data);
// Copies the characters of a string key, or the key bytes, into `out` (at most `size` bytes; no
// terminating zero is added). Returns the bytes copied.
int32_t IdxGetKey(const IndexCursor* cursor, const IndexEntry* entry, void* out, int32_t size);
// Copies the data part into `out` (which holds at least the data length). Returns the data length
// (0 for entries without data).
int32_t IdxGetData(const IndexCursor* cursor, const IndexEntry* entry, void* out);
uint32_t IdxGetValue(const IndexEntry* entry);
uint32_t IdxGetOrdinal(const IndexEntry* entry);

// ---- Searching and walking ----------------------------------------------------------------------
//
// A found entry is copied into the caller's `entry` (head in host order, key and data).

// Finds the entry with the key of `entry` (the first of several equal keys in an index with
// duplicates). 0 with the entry filled in, the position on it; kIdxNotFound with the position
// where the key would be.
int32_t IdxFind(IndexCursor* cursor, IndexEntry* entry);
// Finds the pair (key, value) of `entry`; in an index without duplicates the key alone decides.
int32_t IdxFindExact(IndexCursor* cursor, IndexEntry* entry);
// Positions on the pair (key, value) of `entry` as IdxFindExact, or where it would be when it does
// not exist, and gives the entry after it (as IdxNext).
int32_t IdxFindNext(IndexCursor* cursor, IndexEntry* entry);
// Gives the first entry whose key is equal or greater; kIdxEnd when there is none.
int32_t IdxFindAtLeast(IndexCursor* cursor, IndexEntry* entry);
// Positions before the first entry or after the last one. 0.
int32_t IdxFirst(IndexCursor* cursor);
int32_t IdxLast(IndexCursor* cursor);
// Gives the entry after (before) the position and stands on it; kIdxEnd at the end (beginning),
// the position then after the last (before the first) entry.
int32_t IdxNext(IndexCursor* cursor, IndexEntry* entry);
int32_t IdxPrev(IndexCursor* cursor, IndexEntry* entry);
// Gives the n-th entry (1-based). kIdxNotFound when n is below 1 or beyond the last entry;
// kStatusBadArgument when the index keeps no ordinal counts.
int32_t IdxSeekOrdinal(IndexCursor* cursor, int64_t n, IndexEntry* entry);
// Reads up to `n` entries into `out`: from the first entry when `start` is null, else from the
// entry just after the pair (key, value) of `start` (or after where it would be). Returns the
// number read (fewer at the end of the index), or a failure when not even the first could be read
// for another reason than the end.
int32_t IdxReadMany(IndexCursor* cursor, const IndexEntry* start, IndexEntry* out, int32_t n);
// Gives the entry `n` places after the position (before it for a negative n; n 0 gives the entry
// the position stands on, kIdxEnd when it stands between entries). Going past the end or the
// beginning gives kIdxEnd with the position after the last or before the first entry.
int32_t IdxSkip(IndexCursor* cursor, IndexEntry* entry, int64_t n);

// ---- Changing -----------------------------------------------------------------------------------

// IdxInsert and IdxDelete answer the file's `header_damage` (kStoreDamaged) and change nothing
// in a file opened read only because block 0 does not fit it.
//
// Inserts `entry` (built by IdxMakeEntry). 0 with the position on the new entry; kIdxDuplicate
// when the key exists in an index without duplicates; 0 and nothing changed when the pair
// (key, value) exists in an index with duplicates; kStatusBadArgument for a key longer than the
// index allows. The entry count and the descriptor in the cluster follow.
int32_t IdxInsert(IndexCursor* cursor, const IndexEntry* entry);
// Deletes the pair (key, value) of `entry` (the key alone in an index without duplicates). 0, or
// the result of IdxFindExact when the pair does not exist.
int32_t IdxDelete(IndexCursor* cursor, const IndexEntry* entry);

// ---- Checking and releasing ---------------------------------------------------------------------

// Check flags.
constexpr uint32_t kIdxCheckRepair = 0x100;    // repair ordinal counts and the entry count
constexpr uint32_t kIdxCheckContinue = 0x400;  // go on after a bad node
// Check codes (a node may have several).
constexpr uint32_t kIdxCheckGood = 0;
constexpr uint32_t kIdxCheckTag = 0x1;       // root not '*BRO', lower node not '*BTR'
constexpr uint32_t kIdxCheckAddress = 0x2;   // wrong own address; a child address not a multiple of
                                             // the block size, or child links that disagree with
                                             // the tree's height
constexpr uint32_t kIdxCheckUsed = 0x4;      // bytes used above 1004
constexpr uint32_t kIdxCheckEntry = 0x8;     // an entry longer than the index allows or running
                                             // past the bytes used
constexpr uint32_t kIdxCheckOrdinal = 0x10;  // an ordinal count that does not match its subtree
constexpr uint32_t kIdxCheckBound = 0x20;    // the walk reached more nodes than the file has
                                             // blocks (child links that meet again); it ends
constexpr int32_t kIdxCheckDepthBudget = 5000;

// Told about each node: (code, node address, node image or null when it could not be read,
// remaining depth budget, argument). A nonzero answer stops the check with kStatusStopped.
using IdxCheckReport = int32_t (*)(uint32_t code, uint32_t node, const uint8_t* image,
                                   int32_t budget, void* arg);
// Checks index `index_number` of the cluster at `cluster_address` (kRootClusterAddress for the
// root cluster): walks the tree depth-first from the root and reports every node through
// `report` (optional) after its subtree. Codes 1, 2, 4 and 8 keep the walk out of the node's
// subtree; code 0x20 (told with a null image) ends the walk; without kIdxCheckContinue the walk
// stops after the first bad node. With
// kIdxCheckRepair, wrong ordinal counts (in an index that keeps them) are rewritten and each
// changed node written back at once, and the index's entry count becomes the number of entries
// walked. Returns 0 for a sound index, else the mask of the codes found (positive); a failure:
// kStoreIndexInUse while a cursor is open on the index, kIdxNotDefined, kStatusStopped, read
// errors.
int32_t IdxCheck(StorageFile* file, uint32_t cluster_address, int32_t index_number, uint32_t flags,
                 IdxCheckReport report, void* arg);

// Asked about each node before it is touched: a nonzero answer keeps the node and its subtree.
using IdxReleaseVeto = int32_t (*)(uint32_t node, void* arg);
// Frees the nodes of the tree of the index described by `desc` depth-first from its root: each
// node is checked (tag, own address, layout), its children are released first, then the node is
// freed (BlockFree). A node that fails its check, or that `veto` (optional) keeps, is neither
// entered nor freed; nodes are entered at most as many times as the file has blocks (kIdxBadNode
// past that). Returns 0, or the first failure (the walk goes on after it).
int32_t IdxReleaseTree(StorageFile* file, const IndexDescriptor& desc, IdxReleaseVeto veto,
                       void* arg);

}  // namespace korva
