// Memory blocks: relocatable blocks named by a handle, and fixed blocks named by their address.
//
// Resources, maps, records and working buffers live in relocatable blocks. A handle stays valid for
// the life of the block while the bytes behind it may move when the block is resized. To touch the
// bytes a caller locks the block, receives an address, and unlocks it again; while the lock count
// is above 0 the bytes do not move. Fixed blocks never move.
//
// Realisation. A handle is a small record holding the address of the storage, the size the caller
// sees, the bytes actually allocated (the room, never below the size) and the lock count; a small
// block's storage lies in the same allocation as its record. All storage comes from OsAlloc & co
// (platform/platform.h), so the allocation fault seam reaches every block. The rules that follow
// from "locked bytes do not move":
//  1. An unlocked block grows within its room in place, and is otherwise resized by reallocation;
//     the storage may move. A shrink that the heap cannot carry out (or that would not give
//     memory back, for the storage of a small block) keeps the larger storage and succeeds.
//  2. A locked block is resized in place only: within its room it succeeds (a shrink keeps the
//     room, so a later growth up to it succeeds too); beyond its room it fails with
//     kStatusOutOfMemory and nothing changes.
//  3. Every live block has a non-null address, also at size 0, so locking a live handle never
//     fails; an address past the last byte is valid to form, not to read.
//  4. A fixed block carries its size and room in a header just before the address; it is resized
//     in place only (rule 2, whatever its lock state).
//
// Failure: the operations that create a block return none (nullptr) when memory is short; the ones
// that resize it return kStatusOutOfMemory and leave the block exactly as it was (size, bytes,
// address, lock count). A null handle or address is accepted by every operation (see each one).
//
// Concurrency: the heap is safe from several threads; one block is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

// The handle record; its fields are private to memblock.cc.
struct MBBlock;
// A relocatable block, or nullptr for none.
using MBHandle = MBBlock*;

// ---- Relocatable blocks -------------------------------------------------------------------------

// Returns a new unlocked block of `size` bytes, contents undefined, or nullptr when memory is
// short. The caller owns the block and frees it with MBDispose.
MBHandle MBNew(size_t size);
// As MBNew, the bytes set to zero.
MBHandle MBNewClear(size_t size);
// As MBNew, with storage for `room` further bytes: a growth up to size + room then needs no
// allocation (while the block is not shrunk first). nullptr also when size + room overflows.
MBHandle MBNewWithRoom(size_t size, size_t room);
// Returns a new unlocked block of the same size holding a copy of `block`'s bytes, or nullptr when
// memory is short or `block` is nullptr. The caller owns the copy.
MBHandle MBDuplicate(MBHandle block);

// Frees the block and its handle, whatever its lock count; every address obtained from it becomes
// invalid. nullptr is ignored.
void MBDispose(MBHandle block);
// Unlocks until the lock count is 0, then frees as MBDispose.
void MBForceDispose(MBHandle block);

// The size in bytes the block holds; 0 for nullptr.
size_t MBGetSize(MBHandle block);

// Resizes the block to `size` bytes; the handle stays. On success returns 0: the bytes up to the
// smaller of the two sizes are kept, growth is not initialised, and addresses from earlier locks
// of an unlocked block must not be used again. Returns kStatusOutOfMemory when the heap cannot
// provide the size, or when the block is locked and the size exceeds its room (rules 1, 2); the
// block is then unchanged. kStatusBadArgument for nullptr.
int32_t MBSetSize(MBHandle block, size_t size);
// As MBSetSize, the growth filled with zeros.
int32_t MBSetSizeClear(MBHandle block, size_t size);

// Increments the lock count and returns the address of the bytes, valid until the matching unlock
// (or a dispose). nullptr for nullptr.
void* MBLock(MBHandle block);
// Decrements the lock count; a count of 0 stays 0. nullptr is ignored.
void MBUnlock(MBHandle block);
// Stores the lock count before this lock in `*state` (when `state` is given), then locks as
// MBLock. For nullptr returns nullptr and stores 0.
void* MBLockSaveState(MBHandle block, int32_t* state);
// Undoes one MBLockSaveState: unlocks once; `state` needs no further action.
void MBUnlockRestoreState(MBHandle block, int32_t state);
// Whether the lock count is above 0; false for nullptr.
bool MBIsLocked(MBHandle block);

// ---- Fixed blocks -------------------------------------------------------------------------------

// Returns the address of a new fixed block of `size` bytes, contents undefined, or nullptr when
// memory is short. The caller owns it and frees it with MBDisposePtr.
void* MBNewPtr(size_t size);
// As MBNewPtr, the bytes set to zero.
void* MBNewPtrClear(size_t size);
// Frees a fixed block. nullptr is ignored. REQUIRES: `block` came from MBNewPtr / MBNewPtrClear.
void MBDisposePtr(void* block);
// The size of a fixed block; 0 for nullptr. REQUIRES: as MBDisposePtr.
size_t MBGetPtrSize(const void* block);
// Resizes a fixed block in place: 0 on success (growth not initialised), kStatusOutOfMemory when
// the block cannot grow where it lies (beyond the bytes allocated for it), kStatusBadArgument for
// nullptr; on failure the block is unchanged. REQUIRES: as MBDisposePtr.
int32_t MBSetPtrSize(void* block, size_t size);

}  // namespace korva
