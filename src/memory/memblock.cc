// Relocatable and fixed memory blocks on top of the platform heap.
#include "memory/memblock.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "korva/status.h"
#include "platform/platform.h"

namespace korva {

struct MBBlock {
  void* data;     // the storage; never null while the block lives
  size_t size;    // bytes the caller sees
  size_t room;    // bytes allocated for `data`; room >= size
  int32_t locks;  // lock count, 0 = unlocked
};

namespace {

// A block made with at most this much room gets its storage in the same allocation as its record,
// just behind it: one allocating call per small block. Its storage stays there until a growth
// beyond the room moves it out; a shrink keeps it (rule 1). Larger blocks keep their storage apart,
// so that a shrink can give bytes back to the heap.
constexpr size_t kKeptWithRecordMax = 4096;

// The record as it lies in front of storage kept with it; its size keeps the storage aligned as
// the heap's.
struct alignas(alignof(std::max_align_t)) RecordWithStorage {
  MBBlock record;
};

unsigned char* StorageBehind(MBBlock* block) {
  return reinterpret_cast<unsigned char*>(block) + sizeof(RecordWithStorage);
}

bool StorageKeptWithRecord(MBBlock* block) {
  return block->data == StorageBehind(block);
}

// The header in front of a fixed block's bytes; its size keeps the bytes aligned as the heap's.
struct alignas(alignof(std::max_align_t)) PtrHeader {
  size_t size;
  size_t room;
};

PtrHeader* HeaderOf(const void* block) {
  return reinterpret_cast<PtrHeader*>(
      const_cast<unsigned char*>(static_cast<const unsigned char*>(block)) - sizeof(PtrHeader));
}

// A block of `size` bytes whose storage holds `room` bytes (room >= size).
MBHandle NewBlock(size_t size, size_t room, bool clear) {
  if (room <= kKeptWithRecordMax) {
    const size_t total = sizeof(RecordWithStorage) + room;
    void* base = clear ? OsAllocClear(total) : OsAlloc(total);
    if (base == nullptr) return nullptr;
    MBBlock* block = new (base) MBBlock{nullptr, size, room, 0};
    block->data = StorageBehind(block);
    return block;
  }
  void* data = clear ? OsAllocClear(room) : OsAlloc(room);
  if (data == nullptr) return nullptr;
  void* record = OsAlloc(sizeof(MBBlock));
  if (record == nullptr) {
    OsFree(data);
    return nullptr;
  }
  return new (record) MBBlock{data, size, room, 0};
}

int32_t SetSize(MBHandle block, size_t size, bool clear) {
  if (block == nullptr) return kStatusBadArgument;
  const size_t old_size = block->size;
  if (size == old_size) return kStatusOk;
  if (block->locks > 0 || (size > old_size && size <= block->room)) {
    // Locked, or growing within the room: in place.
    if (size > block->room) return kStatusOutOfMemory;
  } else if (StorageKeptWithRecord(block)) {
    // A shrink keeps the storage; a growth beyond the room moves it out into storage of its own.
    if (size > block->room) {
      void* moved = OsAlloc(size);
      if (moved == nullptr) return kStatusOutOfMemory;
      std::memcpy(moved, block->data, old_size);
      block->data = moved;
      block->room = size;
    }
  } else {
    void* moved = OsRealloc(block->data, size);
    if (moved != nullptr) {
      block->data = moved;
      block->room = size;
    } else if (size > block->room) {
      return kStatusOutOfMemory;
    }
    // A shrink the heap could not carry out keeps the larger storage.
  }
  block->size = size;
  if (clear && size > old_size) {
    std::memset(static_cast<unsigned char*>(block->data) + old_size, 0, size - old_size);
  }
  return kStatusOk;
}

void* NewPtr(size_t size, bool clear) {
  if (size > static_cast<size_t>(-1) - sizeof(PtrHeader)) return nullptr;
  const size_t total = sizeof(PtrHeader) + size;
  void* base = clear ? OsAllocClear(total) : OsAlloc(total);
  if (base == nullptr) return nullptr;
  new (base) PtrHeader{size, size};
  return static_cast<unsigned char*>(base) + sizeof(PtrHeader);
}

}  // namespace

MBHandle MBNew(size_t size) {
  return NewBlock(size, size, false);
}

MBHandle MBNewClear(size_t size) {
  return NewBlock(size, size, true);
}

MBHandle MBNewWithRoom(size_t size, size_t room) {
  if (room > static_cast<size_t>(-1) - size) return nullptr;
  return NewBlock(size, size + room, false);
}

MBHandle MBDuplicate(MBHandle block) {
  if (block == nullptr) return nullptr;
  MBHandle copy = NewBlock(block->size, block->size, false);
  if (copy == nullptr) return nullptr;
  if (block->size != 0) std::memcpy(copy->data, block->data, block->size);
  return copy;
}

void MBDispose(MBHandle block) {
  if (block == nullptr) return;
  if (!StorageKeptWithRecord(block)) OsFree(block->data);
  block->~MBBlock();
  OsFree(block);
}

void MBForceDispose(MBHandle block) {
  if (block == nullptr) return;
  while (block->locks > 0) MBUnlock(block);
  MBDispose(block);
}

size_t MBGetSize(MBHandle block) {
  return block == nullptr ? 0 : block->size;
}

int32_t MBSetSize(MBHandle block, size_t size) {
  return SetSize(block, size, false);
}

int32_t MBSetSizeClear(MBHandle block, size_t size) {
  return SetSize(block, size, true);
}

void* MBLock(MBHandle block) {
  if (block == nullptr) return nullptr;
  ++block->locks;
  return block->data;
}

void MBUnlock(MBHandle block) {
  if (block != nullptr && block->locks > 0) --block->locks;
}

void* MBLockSaveState(MBHandle block, int32_t* state) {
  if (state != nullptr) *state = block == nullptr ? 0 : block->locks;
  return MBLock(block);
}

void MBUnlockRestoreState(MBHandle block, int32_t /*state*/) {
  MBUnlock(block);
}

bool MBIsLocked(MBHandle block) {
  return block != nullptr && block->locks > 0;
}

void* MBNewPtr(size_t size) {
  return NewPtr(size, false);
}

void* MBNewPtrClear(size_t size) {
  return NewPtr(size, true);
}

void MBDisposePtr(void* block) {
  if (block == nullptr) return;
  PtrHeader* header = HeaderOf(block);
  header->~PtrHeader();
  OsFree(header);
}

size_t MBGetPtrSize(const void* block) {
  return block == nullptr ? 0 : HeaderOf(block)->size;
}

int32_t MBSetPtrSize(void* block, size_t size) {
  if (block == nullptr) return kStatusBadArgument;
  PtrHeader* header = HeaderOf(block);
  if (size > header->room) return kStatusOutOfMemory;
  header->size = size;
  return kStatusOk;
}

}  // namespace korva
