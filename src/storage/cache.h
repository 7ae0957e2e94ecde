// The block cache and raw block I/O. Every node, cluster header, list and data block of a storage
// file is read and written through the one process-wide BlockCache of 1024-byte block images.
//
// Invariants:
//  1. A slot holds block A of its owner exactly when it has kSlotHolds and its image's own-address
//     field says A; the cache keeps no other address. At most one slot holds a given block.
//  2. A slot with kSlotChanged holds a block whose image differs from the disk; it is written back
//     before the slot is given to another block, and by CacheFlush.
//  3. kSlotNeedsImage is set with kSlotChanged and cleared by the first write-back: the journal
//     receives the block's before-image (through the before-image hook) before that write-back.
//     A failed before-image stops the write-back; the block stays changed.
//  4. A pinned slot (kSlotPinned) is never given to another block; an image pointer stays valid
//     while its slot is pinned. Without a pin it stays valid only until the next cache request.
//  5. The slots in use never exceed the 64 array slots plus the overflow slots.
//  6. Taking a slot for another block never fails for a block that cannot be written back: that
//     block stays changed and another slot is taken; when every slot is pinned or unwritable, a
//     new overflow slot is added. A request thus fails only for its own block (read, allocation)
//     or for want of memory.
//
// Slot states:
//
//      free --take--> holds --mark changed--> holds|changed|needs-image
//        ^              |  ^                         |
//        +----drop------+  +-------write back--------+ (needs-image cleared by the first one)
//
// Every operation runs under the engine's block lock and first answers kStoreNotInitialised when
// the engine's one-time initialisation has not run. Image pointers handed out are the cache's;
// callers never free them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/format.h"
#include "storage/lockedlist.h"

namespace korva {

struct StorageFile;

constexpr int kCacheSlots = 64;
// Buckets of the index that finds a slot by (storage file, block address): a power of two, four
// times the array so that chains stay short with the overflow slots too.
constexpr int kCacheBuckets = 256;
// The most blocks CacheReadAhead moves in one read.
constexpr int kCacheRunBlocks = 32;
// The most slots CacheLetGo remembers as the first to give up (the oldest is forgotten first).
constexpr int kCacheColdSlots = 8;

// Slot flags.
constexpr uint32_t kSlotHolds = 0x01;       // holds a block
constexpr uint32_t kSlotChanged = 0x02;     // changed since read
constexpr uint32_t kSlotPinned = 0x04;      // pinned
constexpr uint32_t kSlotNeedsImage = 0x08;  // before-image not yet saved in the journal
constexpr uint32_t kSlotCold = 0x10;        // let go by its user: taken before the clock's choice
constexpr uint32_t kSlotOutside = 0x40;     // the slot lives outside the array (overflow list)
constexpr uint32_t kSlotRetired = 0x80;     // retired: the stored file that gave it has closed

// Mode bit of CacheMarkChanged and CacheWritePart: write the slot back at once.
constexpr uint32_t kCacheWriteThrough = 0x20;

struct CacheSlot {
  ListLink link;       // in the overflow list
  uint32_t flags;      // kSlot...
  StorageFile* owner;  // the storage file whose block this is
  int32_t generation;  // generation of the last change
  CacheSlot* chain;    // next slot in the same bucket of the index
  uint32_t key;        // the address the slot is indexed under (valid while `indexed`)
  bool indexed;        // in the index's bucket for (owner, key)
  bool referenced;     // found in the cache (a hit) since the clock hand last passed it
  uint8_t image[kBlockSize];
};

struct CacheStats {
  uint32_t requests;
  uint32_t hits;
  uint32_t misses;
  uint32_t write_backs;
  uint32_t raw_reads;
  uint32_t raw_writes;
};

struct BlockCache {
  CacheSlot* slots;        // kCacheSlots in one allocation; null while no storage file is open
  LockedList overflow;     // further slots outside the array
  int32_t users;           // storage files open
  int32_t in_use;          // slots holding a block
  int32_t overflow_count;  // slots in the overflow list
  int32_t generation;      // the current generation
  uint32_t hash_divisor;   // the block size
  CacheStats stats;
  // The slots holding a block, by (owner, address): FindSlot looks in one bucket, not every slot.
  // A slot is in its bucket exactly while it holds a block (invariant 1); the order of the slots
  // taken for new blocks and written back is that of the array, as without the index.
  CacheSlot* buckets[kCacheBuckets];
  uint8_t* run_buffer;  // kCacheRunBlocks blocks, with the slot array; for CacheReadAhead
  int32_t hand;         // the clock hand: the array slot where the search for a slot to take starts
  // The slots let go (CacheLetGo), oldest first, as a ring: `cold_first` is the oldest of
  // `cold_count`. An entry whose slot no longer has kSlotCold is passed over.
  CacheSlot* cold[kCacheColdSlots];
  int32_t cold_first;
  int32_t cold_count;
  // The array's slots by state, bit i standing for slots[i]: each mask says which slots have
  // that flag (or `referenced`) set, and changes with it, so that the search for a slot to take
  // visits only the slots that can answer instead of reading every slot's flags. A slot's flags
  // change only through the cache's own helper that keeps these exact.
  uint64_t holding;      // kSlotHolds
  uint64_t changed;      // kSlotChanged
  uint64_t needs_image;  // kSlotNeedsImage
  uint64_t pinned;       // kSlotPinned
  uint64_t referenced;   // CacheSlot::referenced
};
static_assert(kCacheSlots == 64, "the slot masks of BlockCache hold one bit per array slot");

// Called before a changed block that still needs its before-image is written back, and by
// BlockFree: saves the block's image as it stands on disk in the journal. 0 or the failure.
using BeforeImageHook = int32_t (*)(StorageFile* file, uint32_t address);

// ---- Users --------------------------------------------------------------------------------------

// One more user (an opening storage file). The first user creates the slot array. 0, or
// kStatusOutOfMemory (the user is then not counted).
int32_t CacheEnter();
// `file` leaves: every slot holding one of its blocks forgets it (changes not yet written back are
// lost; the caller flushes first). The last user releases the slot array and the overflow slots.
void CacheLeave(StorageFile* file);

// ---- Blocks -------------------------------------------------------------------------------------

// With `address` kNoBlock: allocates a new block of `file` (BlockAllocate) and gives a cleared
// slot for it without reading; its image holds only its own address, `*new_address` gets the
// address (kIdxNoBlock when no block could be had). Otherwise gives the cached image of the block
// at `address`, reading it on a miss (the read must give a block with that own address, else
// kIdxWrongAddress; kIdxBadAddress for an address that is not a multiple of the block size).
// On success `*image` is the image (valid as invariant 4 says); on failure it is untouched.
int32_t CacheGetBlock(StorageFile* file, uint32_t address, uint8_t** image, uint32_t* new_address);
// Reads ahead the blocks of `file` at `addresses` (`count` of them; at most kCacheRunBlocks are
// looked at), which the caller is about to ask for in that order: when the first is not in the
// cache, it and the blocks that follow it on the disk (each address one block past the one before,
// none of them cached) are read in one read of the storage file into slots that need no
// write-back (free or clean unpinned ones), each kept only when its image carries its address.
// The run ends where no such slot is left. A failed read keeps nothing: the caller's own requests
// then read each block and meet the failure. 0, or the failure of the read (which may be
// ignored). The raw read count grows by one for a run; requests, hits and misses count only as
// the blocks are then asked for (a block read ahead is a hit).
int32_t CacheReadAhead(StorageFile* file, const uint32_t* addresses, int count);
// The caller is done with block `address` of `file` and does not expect to ask for it again
// soon (a B-tree leaf at the end of an operation): its slot, when it holds the block unpinned, is
// among the first taken for another block once no slot is free. Of the last kCacheColdSlots let
// go, the oldest still marked is taken before the clock's choice: clean, or changed and written
// back then, unless its before-image must still go to an active journal (it then waits for the
// clock). So the blocks every operation asks for (an index's upper levels) stay. Asking for the
// block again, or its slot being taken or dropped, ends the mark. A changed block still reaches
// the disk only when its slot is taken or at a flush.
void CacheLetGo(StorageFile* file, uint32_t address);
// Copies the images of the blocks of `file` at `addresses` (`count` of them) into `out`, block i
// at out + i * 1024, for a caller that reads them once and keeps none: a block in the cache as its
// slot holds it (changed or not), the others from the disk, each run of consecutive addresses
// none of which is cached in one read of the storage file, straight into `out`. Nothing enters or leaves the cache and no slot changes
// state; the raw read count grows by one per run, requests by one per block (a cached block is a
// hit, one read from the disk a miss). On success 0 with `*copied` = count. Otherwise the failure
// (kIdxBadAddress for an address that is not a multiple of the block size, kIdxWrongAddress for an
// image read that does not carry its address, the file's failure such as kStatusEndOfFile for a
// short read), with `*copied` the blocks before the one that failed, whose images in `out` are
// good.
// REQUIRES: `out` has room for `count` blocks.
int32_t CacheCopyBlocks(StorageFile* file, const uint32_t* addresses, int count, uint8_t* out,
                        int* copied);
// Puts a copy of `image` (kBlockSize bytes carrying its own address, a block of `file` the caller
// allocated) in the cache, in the slot holding that block or in one taken for it as a request on
// a miss takes one, without reading it, and marks it changed in the current generation as
// CacheMarkChanged does: the cache then writes it back as any changed block. For a block whose
// own write failed. 0; kIdxBadAddress for an own address that is 0 or not a multiple of the block
// size; the failure of taking a slot (kStatusOutOfMemory).
int32_t CachePutBlock(StorageFile* file, const uint8_t* image);
// Marks the slot of `image` changed (kSlotChanged and kSlotNeedsImage) in the current generation;
// with kCacheWriteThrough in `mode` writes it back at once and returns that status.
// REQUIRES: `image` is an image of this cache.
int32_t CacheMarkChanged(uint8_t* image, uint32_t mode);
// Sets or clears the pin of the slot of `image`. REQUIRES: `image` is an image of this cache.
void CachePin(uint8_t* image);
void CacheUnpin(uint8_t* image);
bool CacheIsPinned(const uint8_t* image);
// Writes the slot of `image` back if it holds a changed block (invariant 3). 0 or the failure.
int32_t CacheWriteBack(uint8_t* image);
// Writes back every changed slot of `file`, or of every file when `file` is null, the overflow
// slots too: the before-images first, then the blocks in address order, each run of consecutive
// blocks of a file (up to kCacheRunBlocks) in one write. Returns the first failure; the other
// slots are still written.
int32_t CacheFlush(StorageFile* file);
// As CacheFlush, limited to slots changed in generations `from` to `to`; -1 for either bound means
// the current generation.
int32_t CacheFlushGenerations(StorageFile* file, int32_t from, int32_t to);
// Starts a new generation and returns it.
int32_t CacheNewGeneration();
// The slot holding block `address` of `file` forgets it (flags but kSlotOutside cleared, no owner,
// own address kNoBlock); changes are lost.
void CacheDrop(StorageFile* file, uint32_t address);
// Copies the first `n` bytes (0 to 1024, else kStatusOutOfRange) of block `address` out of the
// cache, reading it on a miss.
int32_t CacheReadPart(StorageFile* file, uint32_t address, void* buffer, int32_t n);
// Copies `n` bytes (0 to 1024) into the start of block `address` (read first on a miss) and marks
// it changed with `mode` as CacheMarkChanged does.
int32_t CacheWritePart(StorageFile* file, uint32_t address, const void* buffer, int32_t n,
                       uint32_t mode);
// Whether any slot holds a changed block of `file` (of any file when null).
bool CacheHasChanges(StorageFile* file);

// Saves the before-image of every changed slot of `file` that still needs one (through the
// before-image hook) and clears kSlotNeedsImage, writing no block. A flush that calls this first
// and then flushes the journal has every image on disk before the first block is overwritten.
// Returns the first failure; a slot whose image failed keeps the flag, the others go on.
int32_t CacheSaveImages(StorageFile* file);
// Every slot holding a block of `file` forgets it, changes included (a rollback that discards
// what the cache holds). Pinned slots are forgotten too: their image pointers hold nothing after.
void CacheForget(StorageFile* file);

// ---- For callers that hold the block lock -------------------------------------------------------
//
// CacheGetBlock, CacheMarkChanged and CacheLetGo without entering the engine, for a caller that
// holds the block lock for the whole of its operation already and has checked the engine's
// initialisation: the B-tree, whose operations fetch and change a node at every level and would
// otherwise enter the (recursive) lock again each time. Same results and effects otherwise.
// REQUIRES: the engine is initialised and the calling thread holds the block lock (an EngineLock
// of either layer in scope).
int32_t CacheGetBlockHeld(StorageFile* file, uint32_t address, uint8_t** image,
                          uint32_t* new_address);
int32_t CacheMarkChangedHeld(uint8_t* image, uint32_t mode);
void CacheLetGoHeld(StorageFile* file, uint32_t address);

// ---- Overflow slots -----------------------------------------------------------------------------

// A new slot for CacheAddSlot (OsAlloc'd), or null when memory is short.
CacheSlot* CacheNewSlot();
// Adds an outside slot to the overflow list: flags kSlotOutside, no owner, own address kNoBlock.
// The cache owns the slot from then on and frees it when its last user leaves.
// REQUIRES: `slot` comes from CacheNewSlot and is in no list.
void CacheAddSlot(CacheSlot* slot);
// Marks the slot retired (its stored file has closed); it goes on serving as a cache slot.
void CacheRetireSlot(CacheSlot* slot);

// A retired overflow slot made active again (its retired mark cleared), or null when there is
// none. An opening stored file takes one of these before it adds a new slot, so the overflow list
// grows only to the most stored files ever open at once.
CacheSlot* CacheReviveSlot();

// ---- Statistics ---------------------------------------------------------------------------------

// Copies the counts since the engine started into `out`.
void CacheGetStats(CacheStats* out);

// ---- Raw block I/O ------------------------------------------------------------------------------

// Reads `n` bytes at `address` of the storage file; raw read count + 1. When `n` is kBlockSize the
// image read must carry `address` as its own address, else kIdxWrongAddress. 0, or the failure of
// the file (kStatusEndOfFile for a short read).
int32_t BlockRead(StorageFile* file, uint32_t address, void* buffer, uint32_t n);
// When `n` is kBlockSize, the image must carry `address` as its own address, else
// kIdxWrongAddress before anything is written. Then writes `n` bytes at `address`; raw write
// count + 1. 0 or the failure of the file.
int32_t BlockWrite(StorageFile* file, uint32_t address, const void* buffer, uint32_t n);
// Writes the `count` block images at `images` (each carrying its own address, address + i * 1024,
// else kIdxWrongAddress before anything is written) at `address` in one write; raw write count
// + 1. 0 or the failure of the file (kept as the file's write error, as BlockWrite keeps it).
int32_t BlockWriteRun(StorageFile* file, uint32_t address, const void* images, uint32_t count);

}  // namespace korva
