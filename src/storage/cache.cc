// The block cache (see cache.h for its invariants) and raw block I/O.
#include "storage/cache.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/endian.h"
#include "platform/platform.h"
#include "storage/blocks.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/journal.h"
#include "storage/store.h"

namespace korva {
namespace {

BlockCache& Cache() {
  return g_engine.cache;
}

CacheSlot* SlotOf(uint8_t* image) {
  return reinterpret_cast<CacheSlot*>(image - offsetof(CacheSlot, image));
}

// Flags a slot keeps whatever block it holds.
constexpr uint32_t kSlotOwnFlags = kSlotOutside | kSlotRetired;

// ---- Slot state ---------------------------------------------------------------------------------
//
// Every change of a slot's flags or of its `referenced` mark goes through SetFlags and
// SetReferenced, which keep the array's state masks (BlockCache::holding and the rest) equal to
// the slots' own fields: bit i of a mask is set exactly when slots[i] has that flag.

uint64_t SlotBit(const CacheSlot* slot) {
  return uint64_t{1} << (slot - Cache().slots);
}

// The flags whose changes the masks follow.
constexpr uint32_t kSlotMaskedFlags = kSlotHolds | kSlotChanged | kSlotNeedsImage | kSlotPinned;

// The masks after array slot `slot` went from flags `was` to its flags now.
void FollowFlags(const CacheSlot* slot, uint32_t was) {
  const uint32_t moved = was ^ slot->flags;
  BlockCache& cache = Cache();
  const uint64_t bit = SlotBit(slot);
  if ((moved & kSlotHolds) != 0) cache.holding ^= bit;
  if ((moved & kSlotChanged) != 0) cache.changed ^= bit;
  if ((moved & kSlotNeedsImage) != 0) cache.needs_image ^= bit;
  if ((moved & kSlotPinned) != 0) cache.pinned ^= bit;
}

inline void SetFlags(CacheSlot* slot, uint32_t flags) {
  const uint32_t was = slot->flags;
  slot->flags = flags;
  // An overflow slot has no bit; a change of the other flags moves none.
  if ((flags & kSlotOutside) == 0 && ((was ^ flags) & kSlotMaskedFlags) != 0) {
    FollowFlags(slot, was);
  }
}

inline void AddFlags(CacheSlot* slot, uint32_t flags) {
  SetFlags(slot, slot->flags | flags);
}

inline void ClearFlags(CacheSlot* slot, uint32_t flags) {
  SetFlags(slot, slot->flags & ~flags);
}

inline void SetReferenced(CacheSlot* slot, bool referenced) {
  if (slot->referenced == referenced) return;
  slot->referenced = referenced;
  if ((slot->flags & kSlotOutside) != 0) return;
  Cache().referenced ^= SlotBit(slot);
}

// The array slots holding a block unpinned, and of those the clean ones (nothing to write back,
// no before-image owed): the candidates of the clock.
uint64_t UnpinnedMask() {
  const BlockCache& cache = Cache();
  return cache.holding & ~cache.pinned;
}
uint64_t CleanUnpinnedMask() {
  const BlockCache& cache = Cache();
  return cache.holding & ~cache.pinned & ~cache.changed & ~cache.needs_image;
}

// The first array slot of `mask` at least `skip` slots on from slot `from`, wrapping: its
// distance from `from` (0 to 63), or -1 when there is none.
int NextInMask(uint64_t mask, int from, int skip) {
  if (skip >= kCacheSlots) return -1;
  const uint64_t ahead = std::rotr(mask, from) >> skip;
  if (ahead == 0) return -1;
  return skip + std::countr_zero(ahead);
}

int HomeSlot(uint32_t address) {
  const uint32_t divisor = Cache().hash_divisor != 0 ? Cache().hash_divisor : kBlockSize;
  return static_cast<int>((address / divisor) % kCacheSlots);
}

// Calls `fn(slot)` for every slot: the array from `home` on, wrapping, then the overflow list.
// Stops and returns the slot when `fn` answers true.
template <typename Fn>
CacheSlot* ForEachSlot(int home, Fn fn) {
  BlockCache& cache = Cache();
  if (cache.slots != nullptr) {
    for (int i = home; i < kCacheSlots; ++i) {
      if (fn(&cache.slots[i])) return &cache.slots[i];
    }
    for (int i = 0; i < home; ++i) {
      if (fn(&cache.slots[i])) return &cache.slots[i];
    }
  }
  // The overflow list changes only under the block lock, which every caller holds: an empty list
  // is not walked (walking takes the list lock).
  if (cache.overflow_count == 0) return nullptr;
  for (ListLink* l = ListHead(&cache.overflow); l != nullptr; l = ListNext(&cache.overflow, l)) {
    CacheSlot* slot = ListElement<CacheSlot>(l);
    if (fn(slot)) return slot;
  }
  return nullptr;
}

// As ForEachSlot, visiting of the array only the slots in `mask()` (asked for before each step):
// for a `fn` that answers false, and changes nothing, for every array slot outside the mask, the
// same slot and the same calls of `fn` in the same order.
template <typename Mask, typename Fn>
CacheSlot* ForEachSlotIn(int home, Mask mask, Fn fn) {
  BlockCache& cache = Cache();
  if (cache.slots != nullptr) {
    for (int k = NextInMask(mask(), home, 0); k >= 0; k = NextInMask(mask(), home, k + 1)) {
      CacheSlot* s = &cache.slots[(home + k) & (kCacheSlots - 1)];
      if (fn(s)) return s;
    }
  }
  if (cache.overflow_count == 0) return nullptr;
  for (ListLink* l = ListHead(&cache.overflow); l != nullptr; l = ListNext(&cache.overflow, l)) {
    CacheSlot* slot = ListElement<CacheSlot>(l);
    if (fn(slot)) return slot;
  }
  return nullptr;
}

int BucketOf(const StorageFile* file, uint32_t address) {
  const uint64_t mixed = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file)) >> 4) * 0x9E3779B1u +
                         (address / kBlockSize) * 0x85EBCA77u;
  return static_cast<int>((mixed ^ (mixed >> 17)) & (kCacheBuckets - 1));
}

// Puts `slot` (holding block `address` of its owner) in its bucket of the index.
void Index(CacheSlot* slot, uint32_t address) {
  CacheSlot** bucket = &Cache().buckets[BucketOf(slot->owner, address)];
  slot->key = address;
  slot->chain = *bucket;
  slot->indexed = true;
  *bucket = slot;
}

// Takes `slot` out of the index, if it is there.
void Unindex(CacheSlot* slot) {
  if (!slot->indexed) return;
  for (CacheSlot** p = &Cache().buckets[BucketOf(slot->owner, slot->key)]; *p != nullptr;
       p = &(*p)->chain) {
    if (*p == slot) {
      *p = slot->chain;
      break;
    }
  }
  slot->chain = nullptr;
  slot->indexed = false;
}

CacheSlot* FindSlot(StorageFile* file, uint32_t address) {
  for (CacheSlot* s = Cache().buckets[BucketOf(file, address)]; s != nullptr; s = s->chain) {
    // The image's own address is the one that counts (invariant 1): a slot whose image no longer
    // says `address` does not hold it.
    if (s->key == address && s->owner == file && (s->flags & kSlotHolds) != 0 &&
        BlockAddress(s->image) == address) {
      return s;
    }
  }
  return nullptr;
}

// Makes `slot` hold nothing.
void Forget(CacheSlot* slot) {
  Unindex(slot);
  if ((slot->flags & kSlotHolds) != 0) --Cache().in_use;
  SetFlags(slot, slot->flags & kSlotOutside);
  slot->owner = nullptr;
  SetBlockAddress(slot->image, kNoBlock);
}

int32_t WriteBackSlot(CacheSlot* slot) {
  if ((slot->flags & kSlotHolds) == 0 || (slot->flags & kSlotChanged) == 0) return kStatusOk;
  const uint32_t address = BlockAddress(slot->image);
  if ((slot->flags & kSlotNeedsImage) != 0) {
    // Cleared before the hook runs: the hook saves the images of every other changed block of
    // the file with this one (CacheSaveImages), and this block's image must be among them once.
    ClearFlags(slot, kSlotNeedsImage);
    if (g_engine.before_image != nullptr) {
      int32_t status = g_engine.before_image(slot->owner, address);
      if (status != kStatusOk) {
        AddFlags(slot, kSlotNeedsImage);  // tried again at the next write-back
        return status;
      }
    }
  }
  int32_t status = BlockWrite(slot->owner, address, slot->image, kBlockSize);
  if (status != kStatusOk) return status;
  ++Cache().stats.write_backs;
  ClearFlags(slot, kSlotChanged);
  return kStatusOk;
}

// After a write-back that saved before-images, and with them flushed the journal (journal.cc
// saves the images of every changed block of the file together): writes back every other changed
// unpinned block of `owner` whose image is saved, which costs no further flush. The slots taken
// next are then clean ones, instead of each changed block asking for a journal flush of its own
// as it leaves the cache. A block that cannot be written stays changed, as ever.
void WriteBackImaged(StorageFile* owner) {
  ForEachSlot(0, [owner](CacheSlot* s) {
    const uint32_t f = s->flags;
    if ((f & kSlotHolds) != 0 && (f & kSlotChanged) != 0 &&
        (f & (kSlotPinned | kSlotNeedsImage)) == 0 && s->owner == owner) {
      WriteBackSlot(s);
    }
    return false;
  });
}

// The array's slots from the clock hand on, wrapping, for `rounds` rounds: the first for which
// `fn` answers true, the hand then set past it; null when none. Only the slots in `mask()` (asked
// for before each step) are visited: `fn` must answer false, and change nothing, for the others,
// so that the choice and every call of `fn` are those of a visit of every slot.
template <typename Mask, typename Fn>
CacheSlot* FromHand(int rounds, Mask mask, Fn fn) {
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return nullptr;
  for (int round = 0; round < rounds; ++round) {
    for (int k = NextInMask(mask(), cache.hand, 0); k >= 0;
         k = NextInMask(mask(), cache.hand, k + 1)) {
      const int i = (cache.hand + k) & (kCacheSlots - 1);
      if (fn(&cache.slots[i])) {
        cache.hand = (i + 1) & (kCacheSlots - 1);
        return &cache.slots[i];
      }
    }
  }
  return nullptr;
}

bool Unpinned(const CacheSlot* s) {
  return (s->flags & kSlotHolds) != 0 && (s->flags & kSlotPinned) == 0;
}
bool Clean(const CacheSlot* s) {
  return (s->flags & (kSlotChanged | kSlotNeedsImage)) == 0;
}

// A slot that can be taken without writing anything back: a free one while fewer are in use than
// exist (searched from `home`), else a clean unpinned one of the array chosen by the clock (from
// the hand on, a slot found in the cache since the hand last passed it loses that mark and is
// passed over once), else a clean unpinned overflow slot; null when there is none. A free slot is
// counted in use.
CacheSlot* TakeSpareSlot(int home) {
  BlockCache& cache = Cache();
  CacheSlot* slot = nullptr;
  if (cache.in_use < kCacheSlots + cache.overflow_count) {
    slot = ForEachSlotIn(
        home, [] { return ~Cache().holding; },
        [](CacheSlot* s) { return (s->flags & kSlotHolds) == 0; });
    if (slot != nullptr) ++cache.in_use;
  }
  if (slot == nullptr) {
    // Two rounds of the clock; the second only when the first passed a clean slot over (a round
    // that met none would meet none again).
    bool passed_over = false;
    auto clean_unreferenced = [&passed_over](CacheSlot* s) {
      if (!Unpinned(s) || !Clean(s)) return false;
      if (!s->referenced) return true;
      SetReferenced(s, false);
      passed_over = true;
      return false;
    };
    // With no clean unpinned slot in the array neither round could answer.
    if (CleanUnpinnedMask() != 0) {
      slot = FromHand(1, CleanUnpinnedMask, clean_unreferenced);
      if (slot == nullptr && passed_over) slot = FromHand(1, CleanUnpinnedMask, clean_unreferenced);
    }
  }
  if (slot == nullptr && cache.overflow_count != 0) {
    slot = ForEachSlotIn(home, CleanUnpinnedMask,
                         [](CacheSlot* s) { return Unpinned(s) && Clean(s); });
  }
  return slot;
}

// The oldest slot let go (CacheLetGo) that still holds its block cold and unpinned and that
// `take` accepts, taken out of the ring with the ones passed before it; null when there is none.
// `take` may write the slot back; a slot it refuses stays cold and in the ring.
template <typename Fn>
CacheSlot* TakeColdSlot(Fn take) {
  BlockCache& cache = Cache();
  CacheSlot* kept[kCacheColdSlots];
  int kept_count = 0;
  CacheSlot* found = nullptr;
  while (cache.cold_count > 0 && found == nullptr) {
    CacheSlot* s = cache.cold[cache.cold_first];
    cache.cold_first = (cache.cold_first + 1) % kCacheColdSlots;
    --cache.cold_count;
    if ((s->flags & kSlotCold) == 0 || !Unpinned(s)) continue;
    if (take(s)) {
      ClearFlags(s, kSlotCold);
      found = s;
    } else {
      kept[kept_count++] = s;
    }
  }
  // The refused ones go back, oldest first, before the rest.
  for (int i = kept_count - 1; i >= 0; --i) {
    cache.cold_first = (cache.cold_first + kCacheColdSlots - 1) % kCacheColdSlots;
    cache.cold[cache.cold_first] = kept[i];
    ++cache.cold_count;
  }
  return found;
}

// What a slot just taken holds in its image: zeros, or what it held before, for a caller that
// fills the whole image at once (a read, a copy) and forgets the slot when it cannot.
enum class Image { kCleared, kFilledByCaller };

// Makes a slot just taken hold nothing findable yet for a block of `file`: owner set, kSlotHolds,
// image cleared as `image` says.
void Claim(CacheSlot* slot, StorageFile* file, Image image) {
  Unindex(slot);
  SetFlags(slot, (slot->flags & kSlotOwnFlags) | kSlotHolds);
  slot->owner = file;
  slot->generation = 0;
  SetReferenced(slot, false);
  if (image == Image::kCleared) std::memset(slot->image, 0, kBlockSize);
}

// Takes a slot for a block of `file` whose home slot is `home`: a free slot while fewer are in use
// than exist; else a slot let go (CacheLetGo), oldest first, clean or written back first when that
// saves no before-image into an active journal; else a clean unpinned one; else a changed unpinned
// one, written back first (invariant 6); else a new overflow slot. Among the clean and among the
// changed slots the clock chooses: from the hand on, a slot asked for since the hand last passed it loses that mark and is
// passed over once, so that the blocks in use (an index's upper levels) stay. On success the slot holds nothing findable yet: owner set,
// kSlotHolds, image as `image` says (Claim).
int32_t TakeSlot(StorageFile* file, int home, CacheSlot** out, Image image) {
  BlockCache& cache = Cache();
  CacheSlot* slot = nullptr;
  int32_t write_error = kStatusOk;
  if (cache.cold_count > 0 && cache.in_use >= kCacheSlots + cache.overflow_count) {
    // A slot let go: clean, or changed and written back here when that saves no before-image
    // into an active journal (those wait for the clock, which prefers clean slots).
    slot = TakeColdSlot([&write_error](CacheSlot* s) {
      if (Clean(s)) return true;
      if ((s->flags & kSlotNeedsImage) != 0 && JournalIsActive(s->owner)) return false;
      const int32_t status = WriteBackSlot(s);
      if (status == kStatusOk) return true;
      if (write_error == kStatusOk) write_error = status;
      return false;
    });
  }
  if (slot == nullptr) slot = TakeSpareSlot(home);
  if (slot == nullptr) {
    // A block that cannot be written back stays changed in its slot and the next candidate is
    // tried, so that a failing disk never leaves an operation half done for want of a slot.
    bool journal_flushed = false;
    auto write_one = [&write_error, &journal_flushed](CacheSlot* s) {
      if ((s->flags & kSlotPinned) != 0) return false;
      const uint32_t imaged = kSlotHolds | kSlotChanged | kSlotNeedsImage;
      const bool needs_image = (s->flags & imaged) == imaged && JournalIsActive(s->owner);
      const int32_t status = WriteBackSlot(s);
      if (status == kStatusOk) {
        journal_flushed = needs_image;
        return true;
      }
      if (write_error == kStatusOk) write_error = status;
      return false;
    };
    // The clock among the changed slots (TakeSpareSlot found no clean one).
    slot = FromHand(2, UnpinnedMask, [&write_one](CacheSlot* s) {
      if (!Unpinned(s)) return false;
      if (!s->referenced) return write_one(s);
      SetReferenced(s, false);
      return false;
    });
    if (slot == nullptr) {
      slot = ForEachSlotIn(
          home, [] { return ~Cache().pinned; }, write_one);
    }
    if (slot != nullptr && journal_flushed) WriteBackImaged(slot->owner);
    if (slot != nullptr && (slot->flags & kSlotHolds) == 0) ++cache.in_use;
  }
  if (slot == nullptr) {
    slot = CacheNewSlot();
    if (slot == nullptr) return write_error != kStatusOk ? write_error : kStatusOutOfMemory;
    CacheAddSlot(slot);
    ++cache.in_use;
  }
  Claim(slot, file, image);
  *out = slot;
  return kStatusOk;
}

void ReleaseSlots() {
  BlockCache& cache = Cache();
  OsFree(cache.slots);
  cache.slots = nullptr;
  cache.run_buffer = nullptr;
  cache.hand = 0;
  cache.cold_first = 0;
  cache.cold_count = 0;
  cache.holding = 0;
  cache.changed = 0;
  cache.needs_image = 0;
  cache.pinned = 0;
  cache.referenced = 0;
  while (ListLink* l = ListPopFront(&cache.overflow)) OsFree(ListElement<CacheSlot>(l));
  cache.overflow_count = 0;
  cache.in_use = 0;
  std::memset(cache.buckets, 0, sizeof cache.buckets);
}

// Writes back the changed slots `slots[0..count)`, whose before-images are saved (or not needed),
// of one owner and at consecutive addresses, in one write of the storage file. When that write
// fails, the blocks are written again one by one, so that as many as the disk takes get there
// (a block whose write fails stays changed); the answer is the run's failure.
int32_t WriteRun(CacheSlot** slots, int count) {
  if (count == 1) return WriteBackSlot(slots[0]);
  BlockCache& cache = Cache();
  StorageFile* owner = slots[0]->owner;
  for (int i = 0; i < count; ++i) {
    std::memcpy(cache.run_buffer + static_cast<size_t>(i) * kBlockSize, slots[i]->image,
                kBlockSize);
  }
  int32_t status = BlockWriteRun(owner, BlockAddress(slots[0]->image), cache.run_buffer,
                                 static_cast<uint32_t>(count));
  if (status == kStatusOk) {
    for (int i = 0; i < count; ++i) {
      ClearFlags(slots[i], kSlotChanged);
      ++cache.stats.write_backs;
    }
    return kStatusOk;
  }
  // The run's failure is the answer (and the file's write error), whatever the blocks' own writes
  // give: a failed write is always told.
  for (int i = 0; i < count; ++i) WriteBackSlot(slots[i]);
  return status;
}

// Writes back every changed slot that `pred` chooses: for the array's slots their before-images
// first (as WriteBackSlot saves them), then the blocks in the order of their owners and addresses,
// each run of consecutive blocks of one owner (up to kCacheRunBlocks) in one write; then the
// overflow slots one by one. Returns the first failure; the other slots are still written.
template <typename Pred>
int32_t WriteBackWhere(Pred pred) {
  BlockCache& cache = Cache();
  int32_t first = kStatusOk;
  auto keep = [&first](int32_t status) {
    if (first == kStatusOk) first = status;
  };
  auto chosen_by = [&pred](CacheSlot* s) {
    return (s->flags & kSlotHolds) != 0 && (s->flags & kSlotChanged) != 0 && pred(s);
  };
  if (cache.slots != nullptr) {
    CacheSlot* chosen[kCacheSlots];
    int ready = 0;
    for (int i = 0; i < kCacheSlots; ++i) {
      CacheSlot* s = &cache.slots[i];
      if (!chosen_by(s)) continue;
      if ((s->flags & kSlotNeedsImage) != 0) {
        // A slot whose image fails stays changed and is not written now (invariant 3).
        ClearFlags(s, kSlotNeedsImage);
        if (g_engine.before_image != nullptr) {
          const int32_t status = g_engine.before_image(s->owner, BlockAddress(s->image));
          if (status != kStatusOk) {
            AddFlags(s, kSlotNeedsImage);
            keep(status);
            continue;
          }
        }
      }
      chosen[ready++] = s;
    }
    std::sort(chosen, chosen + ready, [](const CacheSlot* a, const CacheSlot* b) {
      if (a->owner != b->owner) return std::less<const StorageFile*>()(a->owner, b->owner);
      return BlockAddress(a->image) < BlockAddress(b->image);
    });
    int i = 0;
    while (i < ready) {
      int j = i + 1;
      while (j < ready && j - i < kCacheRunBlocks && chosen[j]->owner == chosen[i]->owner &&
             BlockAddress(chosen[j]->image) ==
                 BlockAddress(chosen[i]->image) + static_cast<uint32_t>(j - i) * kBlockSize) {
        ++j;
      }
      keep(WriteRun(chosen + i, j - i));
      i = j;
    }
  }
  // The overflow list changes only under the block lock, which every caller holds.
  if (cache.overflow_count == 0) return first;
  for (ListLink* l = ListHead(&cache.overflow); l != nullptr; l = ListNext(&cache.overflow, l)) {
    CacheSlot* s = ListElement<CacheSlot>(l);
    if (chosen_by(s)) keep(WriteBackSlot(s));
  }
  return first;
}

}  // namespace

// ---- Users --------------------------------------------------------------------------------------

int32_t CacheEnter() {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) {
    // The slots and the buffer of the runs read ahead in one allocation.
    void* memory = OsAllocClear(sizeof(CacheSlot) * kCacheSlots + kBlockSize * kCacheRunBlocks);
    if (memory == nullptr) return kStatusOutOfMemory;
    cache.slots = static_cast<CacheSlot*>(memory);
    cache.run_buffer = static_cast<uint8_t*>(memory) + sizeof(CacheSlot) * kCacheSlots;
    for (int i = 0; i < kCacheSlots; ++i) SetBlockAddress(cache.slots[i].image, kNoBlock);
    cache.hash_divisor = kBlockSize;
  }
  ++cache.users;
  return kStatusOk;
}

void CacheLeave(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  BlockCache& cache = Cache();
  ForEachSlot(0, [&](CacheSlot* s) {
    if ((s->flags & kSlotHolds) != 0 && s->owner == file) Forget(s);
    return false;
  });
  if (cache.users > 0 && --cache.users == 0) ReleaseSlots();
}

// ---- Blocks -------------------------------------------------------------------------------------

int32_t CacheGetBlock(StorageFile* file, uint32_t address, uint8_t** image, uint32_t* new_address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return CacheGetBlockHeld(file, address, image, new_address);
}

int32_t CacheGetBlockHeld(StorageFile* file, uint32_t address, uint8_t** image,
                          uint32_t* new_address) {
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return kStatusBadArgument;  // no storage file is open
  if (address == kNoBlock) {
    const uint32_t fresh = BlockAllocate(file);
    if (fresh == 0) return NoBlockStatus(file);
    CacheSlot* slot = FindSlot(file, fresh);
    if (slot != nullptr) {
      SetFlags(slot, slot->flags & (kSlotOwnFlags | kSlotHolds | kSlotPinned));
      std::memset(slot->image, 0, kBlockSize);
    } else {
      int32_t status = TakeSlot(file, HomeSlot(fresh), &slot, Image::kCleared);
      if (status != kStatusOk) return status;
    }
    SetBlockAddress(slot->image, fresh);
    if (!slot->indexed) Index(slot, fresh);
    if (new_address != nullptr) *new_address = fresh;
    *image = slot->image;
    return kStatusOk;
  }
  if (address % kBlockSize != 0) return kIdxBadAddress;
  ++cache.stats.requests;
  CacheSlot* slot = FindSlot(file, address);
  if (slot != nullptr) {
    ++cache.stats.hits;
    SetReferenced(slot, true);  // asked for again: the clock passes it over once
    ClearFlags(slot, kSlotCold);
    *image = slot->image;
    return kStatusOk;
  }
  ++cache.stats.misses;
  // The read fills the whole image; a failed one forgets the slot.
  int32_t status = TakeSlot(file, HomeSlot(address), &slot, Image::kFilledByCaller);
  if (status != kStatusOk) return status;
  status = BlockRead(file, address, slot->image, kBlockSize);
  if (status != kStatusOk) {
    Forget(slot);
    return status;
  }
  Index(slot, address);
  *image = slot->image;
  return kStatusOk;
}

int32_t CacheReadAhead(StorageFile* file, const uint32_t* addresses, int count) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return kStatusBadArgument;
  if (count > kCacheRunBlocks) count = kCacheRunBlocks;
  if (count <= 0 || addresses[0] % kBlockSize != 0 || FindSlot(file, addresses[0]) != nullptr) {
    return kStatusOk;
  }
  // The run: the blocks that follow the first one on the disk, as far as the addresses go on one
  // block at a time and none of them is in the cache.
  int run = 1;
  while (run < count && addresses[run] == addresses[0] + static_cast<uint32_t>(run) * kBlockSize &&
         FindSlot(file, addresses[run]) == nullptr) {
    ++run;
  }
  if (run == 1) return kStatusOk;  // one block: the ordinary read serves it
  ++cache.stats.raw_reads;
  int32_t status = BlockFileReadAt(&file->disk, addresses[0], cache.run_buffer,
                                   static_cast<uint32_t>(run) * kBlockSize);
  if (status != kStatusOk) return status;  // the ordinary reads meet the failure and report it
  // Each block into a slot that costs no write-back, pinned until the run is in so that a block
  // of the run never takes the slot of another; the run stops where no such slot is left.
  CacheSlot* taken[kCacheRunBlocks];
  int filled = 0;
  for (int i = 0; i < run; ++i) {
    const uint8_t* block = cache.run_buffer + static_cast<size_t>(i) * kBlockSize;
    if (BlockAddress(block) != addresses[i]) break;  // not a block of this address: read singly
    CacheSlot* slot = TakeSpareSlot(HomeSlot(addresses[i]));
    if (slot == nullptr) break;
    Claim(slot, file, Image::kFilledByCaller);
    std::memcpy(slot->image, block, kBlockSize);
    Index(slot, addresses[i]);
    AddFlags(slot, kSlotPinned);
    taken[filled++] = slot;
  }
  for (int i = 0; i < filled; ++i) ClearFlags(taken[i], kSlotPinned);
  return kStatusOk;
}

void CacheLetGo(StorageFile* file, uint32_t address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  CacheLetGoHeld(file, address);
}

void CacheLetGoHeld(StorageFile* file, uint32_t address) {
  BlockCache& cache = Cache();
  CacheSlot* slot = FindSlot(file, address);
  if (slot == nullptr || (slot->flags & (kSlotCold | kSlotPinned)) != 0) return;
  AddFlags(slot, kSlotCold);
  SetReferenced(slot, false);
  if (cache.cold_count == kCacheColdSlots) {
    // Full: the oldest is forgotten and loses its mark.
    ClearFlags(cache.cold[cache.cold_first], kSlotCold);
    cache.cold_first = (cache.cold_first + 1) % kCacheColdSlots;
    --cache.cold_count;
  }
  cache.cold[(cache.cold_first + cache.cold_count) % kCacheColdSlots] = slot;
  ++cache.cold_count;
}

int32_t CacheCopyBlocks(StorageFile* file, const uint32_t* addresses, int count, uint8_t* out,
                        int* copied) {
  *copied = 0;
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return kStatusBadArgument;
  int i = 0;
  while (i < count) {
    if (addresses[i] % kBlockSize != 0) return kIdxBadAddress;
    uint8_t* to = out + static_cast<size_t>(i) * kBlockSize;
    ++cache.stats.requests;
    if (const CacheSlot* slot = FindSlot(file, addresses[i]); slot != nullptr) {
      // The cache's image is the block as it stands, changes included.
      ++cache.stats.hits;
      std::memcpy(to, slot->image, kBlockSize);
      *copied = ++i;
      continue;
    }
    // The blocks not in the cache that follow this one on the disk come with it, in one read.
    int run = 1;
    while (i + run < count &&
           addresses[i + run] == addresses[i] + static_cast<uint32_t>(run) * kBlockSize &&
           FindSlot(file, addresses[i + run]) == nullptr) {
      ++run;
    }
    cache.stats.misses += static_cast<uint32_t>(run);
    cache.stats.requests += static_cast<uint32_t>(run - 1);
    ++cache.stats.raw_reads;
    const int32_t status =
        BlockFileReadAt(&file->disk, addresses[i], to, static_cast<uint32_t>(run) * kBlockSize);
    if (status != kStatusOk) return status;
    for (int j = 0; j < run; ++j, ++i) {
      if (BlockAddress(out + static_cast<size_t>(i) * kBlockSize) != addresses[i]) {
        return kIdxWrongAddress;
      }
      *copied = i + 1;
    }
  }
  return kStatusOk;
}

int32_t CachePutBlock(StorageFile* file, const uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return kStatusBadArgument;
  const uint32_t address = BlockAddress(image);
  if (address == 0 || address % kBlockSize != 0) return kIdxBadAddress;
  CacheSlot* slot = FindSlot(file, address);
  if (slot == nullptr) {
    const int32_t status = TakeSlot(file, HomeSlot(address), &slot, Image::kFilledByCaller);
    if (status != kStatusOk) return status;
  }
  std::memcpy(slot->image, image, kBlockSize);
  if (!slot->indexed) Index(slot, address);
  AddFlags(slot, kSlotChanged | kSlotNeedsImage);
  slot->generation = cache.generation;
  return kStatusOk;
}

int32_t CacheMarkChanged(uint8_t* image, uint32_t mode) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return CacheMarkChangedHeld(image, mode);
}

int32_t CacheMarkChangedHeld(uint8_t* image, uint32_t mode) {
  CacheSlot* slot = SlotOf(image);
  AddFlags(slot, kSlotChanged | kSlotNeedsImage);
  slot->generation = Cache().generation;
  if ((mode & kCacheWriteThrough) != 0) return WriteBackSlot(slot);
  return kStatusOk;
}

void CachePin(uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  AddFlags(SlotOf(image), kSlotPinned);
}

void CacheUnpin(uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  ClearFlags(SlotOf(image), kSlotPinned);
}

bool CacheIsPinned(const uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  return (SlotOf(const_cast<uint8_t*>(image))->flags & kSlotPinned) != 0;
}

int32_t CacheWriteBack(uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return WriteBackSlot(SlotOf(image));
}

int32_t CacheFlush(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return WriteBackWhere([&](CacheSlot* s) { return file == nullptr || s->owner == file; });
}

int32_t CacheFlushGenerations(StorageFile* file, int32_t from, int32_t to) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  const int32_t current = Cache().generation;
  if (from == -1) from = current;
  if (to == -1) to = current;
  return WriteBackWhere([&](CacheSlot* s) {
    return (file == nullptr || s->owner == file) && s->generation >= from && s->generation <= to;
  });
}

int32_t CacheNewGeneration() {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  return ++Cache().generation;
}

void CacheDrop(StorageFile* file, uint32_t address) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  CacheSlot* slot = FindSlot(file, address);
  if (slot != nullptr) Forget(slot);
}

int32_t CacheReadPart(StorageFile* file, uint32_t address, void* buffer, int32_t n) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (n < 0 || n > static_cast<int32_t>(kBlockSize)) return kStatusOutOfRange;
  uint8_t* image = nullptr;
  int32_t status = CacheGetBlock(file, address, &image, nullptr);
  if (status != kStatusOk) return status;
  std::memcpy(buffer, image, static_cast<size_t>(n));
  return kStatusOk;
}

int32_t CacheWritePart(StorageFile* file, uint32_t address, const void* buffer, int32_t n,
                       uint32_t mode) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (n < 0 || n > static_cast<int32_t>(kBlockSize)) return kStatusOutOfRange;
  uint8_t* image = nullptr;
  int32_t status = CacheGetBlock(file, address, &image, nullptr);
  if (status != kStatusOk) return status;
  std::memcpy(image, buffer, static_cast<size_t>(n));
  CacheSlot* slot = SlotOf(image);
  if (BlockAddress(image) != address) {
    // The bytes moved the block to another own address: it is indexed under that one now.
    Unindex(slot);
    Index(slot, BlockAddress(image));
  }
  return CacheMarkChanged(image, mode);
}

bool CacheHasChanges(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return false;
  return ForEachSlot(0, [&](CacheSlot* s) {
           return (s->flags & kSlotHolds) != 0 && (s->flags & kSlotChanged) != 0 &&
                  (file == nullptr || s->owner == file);
         }) != nullptr;
}

int32_t CacheSaveImages(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  int32_t first = kStatusOk;
  ForEachSlot(0, [&](CacheSlot* s) {
    const uint32_t wanted = kSlotHolds | kSlotChanged | kSlotNeedsImage;
    if ((s->flags & wanted) != wanted || s->owner != file) return false;
    int32_t status = kStatusOk;
    if (g_engine.before_image != nullptr) {
      status = g_engine.before_image(s->owner, BlockAddress(s->image));
    }
    if (status == kStatusOk) {
      ClearFlags(s, kSlotNeedsImage);
    } else if (first == kStatusOk) {
      first = status;
    }
    return false;
  });
  return first;
}

void CacheForget(StorageFile* file) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  ForEachSlot(0, [&](CacheSlot* s) {
    if ((s->flags & kSlotHolds) != 0 && s->owner == file) Forget(s);
    return false;
  });
}

// ---- Overflow slots -----------------------------------------------------------------------------

CacheSlot* CacheNewSlot() {
  CacheSlot* slot = static_cast<CacheSlot*>(OsAllocClear(sizeof(CacheSlot)));
  if (slot != nullptr) SetBlockAddress(slot->image, kNoBlock);
  return slot;
}

void CacheAddSlot(CacheSlot* slot) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  slot->flags = kSlotOutside;
  slot->owner = nullptr;
  slot->generation = 0;
  slot->chain = nullptr;
  slot->indexed = false;
  SetBlockAddress(slot->image, kNoBlock);
  ListAppend(&Cache().overflow, &slot->link);
  ++Cache().overflow_count;
}

void CacheRetireSlot(CacheSlot* slot) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  AddFlags(slot, kSlotRetired);
}

CacheSlot* CacheReviveSlot() {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return nullptr;
  BlockCache& cache = Cache();
  for (ListLink* l = ListHead(&cache.overflow); l != nullptr; l = ListNext(&cache.overflow, l)) {
    CacheSlot* slot = ListElement<CacheSlot>(l);
    if ((slot->flags & kSlotRetired) != 0) {
      ClearFlags(slot, kSlotRetired);
      return slot;
    }
  }
  return nullptr;
}

void CacheGetStats(CacheStats* out) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) {
    *out = CacheStats{};
    return;
  }
  *out = Cache().stats;
}

// ---- Raw block I/O ------------------------------------------------------------------------------

int32_t BlockRead(StorageFile* file, uint32_t address, void* buffer, uint32_t n) {
  // The counts and the disk file are the block lock's, whoever calls.
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  ++Cache().stats.raw_reads;
  int32_t status = BlockFileReadAt(&file->disk, address, buffer, n);
  if (status != kStatusOk) return status;
  if (n == kBlockSize && BlockAddress(static_cast<const uint8_t*>(buffer)) != address) {
    return kIdxWrongAddress;
  }
  return kStatusOk;
}

namespace {

// The block layer's one way to the disk: `n` bytes at `address`, under the block lock; refused on
// a file opened read only; block 0 first when it is due (never a block on the disk beyond the
// used area block 0 there names). A failure is kept as the file's write error.
int32_t WriteToDisk(StorageFile* file, uint32_t address, const void* bytes, uint32_t n) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (file->header_damage != kStatusOk) {
    // Opened read only: block 0 does not fit the file.
    if (file->write_error == kStatusOk) file->write_error = file->header_damage;
    return file->header_damage;
  }
  if (address != 0) BlockHeaderWriteDue(file);
  ++Cache().stats.raw_writes;
  const int32_t status = BlockFileWriteAt(&file->disk, address, bytes, n);
  if (status != kStatusOk && file->write_error == kStatusOk) file->write_error = status;
  return status;
}

}  // namespace

int32_t BlockWriteRun(StorageFile* file, uint32_t address, const void* images, uint32_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(images);
  for (uint32_t i = 0; i < count; ++i) {
    if (BlockAddress(bytes + static_cast<size_t>(i) * kBlockSize) != address + i * kBlockSize) {
      return kIdxWrongAddress;
    }
  }
  return WriteToDisk(file, address, images, count * kBlockSize);
}

int32_t BlockWrite(StorageFile* file, uint32_t address, const void* buffer, uint32_t n) {
  if (n == kBlockSize && BlockAddress(static_cast<const uint8_t*>(buffer)) != address) {
    return kIdxWrongAddress;
  }
  return WriteToDisk(file, address, buffer, n);
}

}  // namespace korva
