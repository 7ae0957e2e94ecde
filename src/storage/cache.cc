// The block cache (see cache.h for its invariants) and raw block I/O.
#include "storage/cache.h"

#include <cstring>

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

CacheSlot* FindSlot(StorageFile* file, uint32_t address) {
  // The own-address field as it lies in an image, compared first (it rules out nearly every
  // slot) and without decoding each slot's.
  uint8_t bytes[4];
  StoreBE32(bytes, address);
  uint32_t wanted;
  std::memcpy(&wanted, bytes, 4);
  return ForEachSlot(HomeSlot(address), [&](CacheSlot* s) {
    uint32_t own;
    std::memcpy(&own, s->image + kBlockAddressOffset, 4);
    return own == wanted && (s->flags & kSlotHolds) != 0 && s->owner == file;
  });
}

// Makes `slot` hold nothing.
void Forget(CacheSlot* slot) {
  if ((slot->flags & kSlotHolds) != 0) --Cache().in_use;
  slot->flags &= kSlotOutside;
  slot->owner = nullptr;
  SetBlockAddress(slot->image, kNoBlock);
}

int32_t WriteBackSlot(CacheSlot* slot) {
  if ((slot->flags & kSlotHolds) == 0 || (slot->flags & kSlotChanged) == 0) return kStatusOk;
  const uint32_t address = BlockAddress(slot->image);
  if ((slot->flags & kSlotNeedsImage) != 0) {
    // Cleared before the hook runs: the hook saves the images of every other changed block of
    // the file with this one (CacheSaveImages), and this block's image must be among them once.
    slot->flags &= ~kSlotNeedsImage;
    if (g_engine.before_image != nullptr) {
      int32_t status = g_engine.before_image(slot->owner, address);
      if (status != kStatusOk) {
        slot->flags |= kSlotNeedsImage;  // tried again at the next write-back
        return status;
      }
    }
  }
  int32_t status = BlockWrite(slot->owner, address, slot->image, kBlockSize);
  if (status != kStatusOk) return status;
  ++Cache().stats.write_backs;
  slot->flags &= ~kSlotChanged;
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

// Takes a slot for a block of `file` whose home slot is `home`: a free slot while fewer are in use
// than exist; else a clean unpinned one; else any unpinned one, written back first (invariant 6);
// else a new overflow slot. On success the slot holds nothing findable yet: owner set,
// kSlotHolds, image cleared.
int32_t TakeSlot(StorageFile* file, int home, CacheSlot** out) {
  BlockCache& cache = Cache();
  CacheSlot* slot = nullptr;
  if (cache.in_use < kCacheSlots + cache.overflow_count) {
    slot = ForEachSlot(home, [](CacheSlot* s) { return (s->flags & kSlotHolds) == 0; });
    if (slot != nullptr) ++cache.in_use;
  }
  if (slot == nullptr) {
    slot = ForEachSlot(home, [](CacheSlot* s) {
      return (s->flags & kSlotHolds) != 0 &&
             (s->flags & (kSlotChanged | kSlotPinned | kSlotNeedsImage)) == 0;
    });
  }
  int32_t write_error = kStatusOk;
  if (slot == nullptr) {
    // A block that cannot be written back stays changed in its slot and the next candidate is
    // tried, so that a failing disk never leaves an operation half done for want of a slot.
    bool journal_flushed = false;
    slot = ForEachSlot(home, [&write_error, &journal_flushed](CacheSlot* s) {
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
    });
    if (slot != nullptr && journal_flushed) WriteBackImaged(slot->owner);
    if (slot != nullptr && (slot->flags & kSlotHolds) == 0) ++cache.in_use;
  }
  if (slot == nullptr) {
    slot = CacheNewSlot();
    if (slot == nullptr) return write_error != kStatusOk ? write_error : kStatusOutOfMemory;
    CacheAddSlot(slot);
    ++cache.in_use;
  }
  slot->flags = (slot->flags & kSlotOwnFlags) | kSlotHolds;
  slot->owner = file;
  slot->generation = 0;
  std::memset(slot->image, 0, kBlockSize);
  *out = slot;
  return kStatusOk;
}

void ReleaseSlots() {
  BlockCache& cache = Cache();
  OsFree(cache.slots);
  cache.slots = nullptr;
  while (ListLink* l = ListPopFront(&cache.overflow)) OsFree(ListElement<CacheSlot>(l));
  cache.overflow_count = 0;
  cache.in_use = 0;
}

template <typename Pred>
int32_t WriteBackWhere(Pred pred) {
  int32_t first = kStatusOk;
  ForEachSlot(0, [&](CacheSlot* s) {
    if ((s->flags & kSlotHolds) != 0 && (s->flags & kSlotChanged) != 0 && pred(s)) {
      int32_t status = WriteBackSlot(s);
      if (first == kStatusOk) first = status;
    }
    return false;
  });
  return first;
}

}  // namespace

// ---- Users --------------------------------------------------------------------------------------

int32_t CacheEnter() {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) {
    cache.slots = static_cast<CacheSlot*>(OsAllocClear(sizeof(CacheSlot) * kCacheSlots));
    if (cache.slots == nullptr) return kStatusOutOfMemory;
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
  BlockCache& cache = Cache();
  if (cache.slots == nullptr) return kStatusBadArgument;  // no storage file is open
  if (address == kNoBlock) {
    const uint32_t fresh = BlockAllocate(file);
    if (fresh == 0) return NoBlockStatus(file);
    CacheSlot* slot = FindSlot(file, fresh);
    if (slot != nullptr) {
      slot->flags &= kSlotOwnFlags | kSlotHolds | kSlotPinned;
      std::memset(slot->image, 0, kBlockSize);
    } else {
      int32_t status = TakeSlot(file, HomeSlot(fresh), &slot);
      if (status != kStatusOk) return status;
    }
    SetBlockAddress(slot->image, fresh);
    if (new_address != nullptr) *new_address = fresh;
    *image = slot->image;
    return kStatusOk;
  }
  if (address % kBlockSize != 0) return kIdxBadAddress;
  ++cache.stats.requests;
  CacheSlot* slot = FindSlot(file, address);
  if (slot != nullptr) {
    ++cache.stats.hits;
    *image = slot->image;
    return kStatusOk;
  }
  ++cache.stats.misses;
  int32_t status = TakeSlot(file, HomeSlot(address), &slot);
  if (status != kStatusOk) return status;
  status = BlockRead(file, address, slot->image, kBlockSize);
  if (status != kStatusOk) {
    Forget(slot);
    return status;
  }
  *image = slot->image;
  return kStatusOk;
}

int32_t CacheMarkChanged(uint8_t* image, uint32_t mode) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  CacheSlot* slot = SlotOf(image);
  slot->flags |= kSlotChanged | kSlotNeedsImage;
  slot->generation = Cache().generation;
  if ((mode & kCacheWriteThrough) != 0) return WriteBackSlot(slot);
  return kStatusOk;
}

void CachePin(uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  SlotOf(image)->flags |= kSlotPinned;
}

void CacheUnpin(uint8_t* image) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  SlotOf(image)->flags &= ~kSlotPinned;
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
      s->flags &= ~kSlotNeedsImage;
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
  SetBlockAddress(slot->image, kNoBlock);
  ListAppend(&Cache().overflow, &slot->link);
  ++Cache().overflow_count;
}

void CacheRetireSlot(CacheSlot* slot) {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return;
  slot->flags |= kSlotRetired;
}

CacheSlot* CacheReviveSlot() {
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return nullptr;
  BlockCache& cache = Cache();
  for (ListLink* l = ListHead(&cache.overflow); l != nullptr; l = ListNext(&cache.overflow, l)) {
    CacheSlot* slot = ListElement<CacheSlot>(l);
    if ((slot->flags & kSlotRetired) != 0) {
      slot->flags &= ~kSlotRetired;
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

int32_t BlockWrite(StorageFile* file, uint32_t address, const void* buffer, uint32_t n) {
  if (n == kBlockSize && BlockAddress(static_cast<const uint8_t*>(buffer)) != address) {
    return kIdxWrongAddress;
  }
  const EngineLock lock(EngineLayer::kBlock);
  if (!lock) return kStoreNotInitialised;
  if (file->header_damage != kStatusOk) {
    // Opened read only: block 0 does not fit the file.
    if (file->write_error == kStatusOk) file->write_error = file->header_damage;
    return file->header_damage;
  }
  ++Cache().stats.raw_writes;
  const int32_t status = BlockFileWriteAt(&file->disk, address, buffer, n);
  if (status != kStatusOk && file->write_error == kStatusOk) file->write_error = status;
  return status;
}

}  // namespace korva
