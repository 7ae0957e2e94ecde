#include "memory/memblock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "korva/status.h"
#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

// Fills a block's bytes with 1, 2, 3, ... (mod 251).
void FillPattern(MBHandle h) {
  auto* p = static_cast<unsigned char*>(MBLock(h));
  for (size_t i = 0; i < MBGetSize(h); ++i) p[i] = static_cast<unsigned char>(i % 251 + 1);
  MBUnlock(h);
}

bool HasPattern(MBHandle h, size_t n) {
  auto* p = static_cast<unsigned char*>(MBLock(h));
  bool ok = true;
  for (size_t i = 0; i < n; ++i) ok = ok && p[i] == static_cast<unsigned char>(i % 251 + 1);
  MBUnlock(h);
  return ok;
}

bool IsZero(const void* bytes, size_t from, size_t to) {
  auto* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = from; i < to; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(MemoryBlock, NewBlocksHaveTheirSizeAndAnAddressEvenWhenEmpty) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{17}, size_t{4096}}) {
    for (bool clear : {false, true}) {
      MBHandle h = clear ? MBNewClear(size) : MBNew(size);
      ASSERT_NE(h, nullptr) << size;
      EXPECT_EQ(MBGetSize(h), size);
      EXPECT_FALSE(MBIsLocked(h));
      void* p = MBLock(h);
      EXPECT_NE(p, nullptr) << size;
      if (clear) {
        EXPECT_TRUE(IsZero(p, 0, size));
      }
      MBUnlock(h);
      MBDispose(h);
    }
  }
}

TEST(MemoryBlock, LockCountAndSavedState) {
  MBHandle h = MBNew(8);
  ASSERT_NE(h, nullptr);
  int32_t states[3] = {-1, -1, -1};
  void* first = MBLockSaveState(h, &states[0]);
  void* second = MBLockSaveState(h, &states[1]);
  void* third = MBLock(h);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second, third);
  EXPECT_EQ(states[0], 0);
  EXPECT_EQ(states[1], 1);
  MBUnlock(h);
  MBLockSaveState(h, &states[2]);
  EXPECT_EQ(states[2], 2);
  MBUnlockRestoreState(h, states[2]);
  MBUnlockRestoreState(h, states[1]);
  EXPECT_TRUE(MBIsLocked(h));
  MBUnlockRestoreState(h, states[0]);
  EXPECT_FALSE(MBIsLocked(h));
  // Unlocking an unlocked block keeps the count at 0: one lock is then enough to lock it.
  MBUnlock(h);
  MBLock(h);
  MBUnlock(h);
  EXPECT_FALSE(MBIsLocked(h));
  MBDispose(h);
}

TEST(MemoryBlock, ForceDisposeFreesALockedBlock) {
  MBHandle h = MBNew(32);
  ASSERT_NE(h, nullptr);
  MBLock(h);
  MBLock(h);
  MBForceDispose(h);  // the leak check of the sanitizer build sees whether it was freed
}

TEST(MemoryBlock, ResizingAnUnlockedBlockKeepsTheBytesAndClearsGrowthOnRequest) {
  struct Case {
    size_t from, to;
    bool clear;
  };
  const Case cases[] = {
      {16, 4096, false}, {16, 4096, true}, {4096, 16, false}, {100, 0, true},
      {0, 64, true},     {64, 64, true},   {1, 2, true},
  };
  for (const Case& c : cases) {
    MBHandle h = MBNew(c.from);
    ASSERT_NE(h, nullptr);
    FillPattern(h);
    const int32_t status = c.clear ? MBSetSizeClear(h, c.to) : MBSetSize(h, c.to);
    EXPECT_EQ(status, kStatusOk) << c.from << " -> " << c.to;
    EXPECT_EQ(MBGetSize(h), c.to);
    EXPECT_TRUE(HasPattern(h, c.from < c.to ? c.from : c.to));
    if (c.clear && c.to > c.from) {
      void* p = MBLock(h);
      EXPECT_TRUE(IsZero(p, c.from, c.to)) << c.from << " -> " << c.to;
      MBUnlock(h);
    }
    MBDispose(h);
  }
}

// A locked block never moves: it resizes within the bytes allocated for it, and refuses beyond.
TEST(MemoryBlock, ALockedBlockResizesInPlaceOnly) {
  MBHandle h = MBNew(100);
  ASSERT_NE(h, nullptr);
  FillPattern(h);
  auto* p = static_cast<unsigned char*>(MBLock(h));

  EXPECT_EQ(MBSetSize(h, 101), kStatusOutOfMemory);
  EXPECT_EQ(MBGetSize(h), 100u);
  EXPECT_TRUE(HasPattern(h, 100));

  EXPECT_EQ(MBSetSize(h, 40), kStatusOk);
  EXPECT_EQ(MBGetSize(h), 40u);
  EXPECT_EQ(MBLock(h), p);
  MBUnlock(h);

  // Growth back up to the room succeeds in place, cleared on request.
  EXPECT_EQ(MBSetSizeClear(h, 100), kStatusOk);
  EXPECT_EQ(MBGetSize(h), 100u);
  EXPECT_EQ(MBLock(h), p);
  MBUnlock(h);
  EXPECT_TRUE(HasPattern(h, 40));
  EXPECT_TRUE(IsZero(p, 40, 100));
  EXPECT_EQ(MBSetSizeClear(h, 101), kStatusOutOfMemory);

  MBUnlock(h);
  EXPECT_EQ(MBSetSizeClear(h, 5000), kStatusOk);
  EXPECT_TRUE(HasPattern(h, 40));
  void* q = MBLock(h);
  EXPECT_TRUE(IsZero(q, 40, 5000));
  MBUnlock(h);
  MBDispose(h);
}

// A block made with room grows into it without an allocation, locked or not, and keeps its
// bytes; beyond the room it is resized as any block. A small block costs one allocating call.
TEST(MemoryBlock, RoomIsGrownIntoWithoutAnAllocation) {
  struct Case {
    size_t size, room;
  };
  // Storage kept with the record, and storage of its own.
  for (const Case c : {Case{100, 24}, Case{6000, 24}}) {
    SCOPED_TRACE(c.size);
    OsFaultArmAlloc(0, false);
    MBHandle h = MBNewWithRoom(c.size, c.room);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(OsFaultAllocCount(), c.size + c.room <= 4096 ? 1 : 2);
    EXPECT_EQ(MBGetSize(h), c.size);
    FillPattern(h);
    // No allocation may happen from here until the room is left.
    OsFaultArmAlloc(1, true);
    EXPECT_EQ(MBSetSizeClear(h, c.size + c.room), kStatusOk);
    EXPECT_FALSE(OsFaultAllocFired());
    EXPECT_TRUE(HasPattern(h, c.size));
    auto* p = static_cast<unsigned char*>(MBLock(h));
    EXPECT_TRUE(IsZero(p, c.size, c.size + c.room));
    EXPECT_EQ(MBSetSize(h, c.size + c.room + 1), kStatusOutOfMemory);  // locked, past the room
    MBUnlock(h);
    EXPECT_EQ(MBSetSize(h, c.size + c.room + 1), kStatusOutOfMemory);  // the heap fails
    EXPECT_EQ(MBGetSize(h), c.size + c.room);
    OsFaultArmAlloc(0, false);
    // Past the room the block moves out; its bytes come along.
    EXPECT_EQ(MBSetSize(h, 3 * c.size), kStatusOk);
    EXPECT_TRUE(HasPattern(h, c.size));
    MBDispose(h);
  }
  // An overflowing room is refused.
  EXPECT_EQ(MBNewWithRoom(16, static_cast<size_t>(-1)), nullptr);
}

TEST(MemoryBlock, DuplicateIsAnIndependentCopy) {
  MBHandle h = MBNew(300);
  ASSERT_NE(h, nullptr);
  FillPattern(h);
  MBLock(h);
  MBHandle copy = MBDuplicate(h);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(MBGetSize(copy), 300u);
  EXPECT_FALSE(MBIsLocked(copy));
  EXPECT_TRUE(HasPattern(copy, 300));
  static_cast<unsigned char*>(MBLock(h))[0] = 0xAA;
  MBUnlock(h);
  EXPECT_TRUE(HasPattern(copy, 300));
  MBHandle empty = MBNew(0);
  MBHandle empty_copy = MBDuplicate(empty);
  ASSERT_NE(empty_copy, nullptr);
  EXPECT_EQ(MBGetSize(empty_copy), 0u);
  MBDispose(empty_copy);
  MBDispose(empty);
  MBDispose(copy);
  MBForceDispose(h);
}

TEST(MemoryBlock, NoneIsAcceptedEverywhere) {
  EXPECT_EQ(MBDuplicate(nullptr), nullptr);
  EXPECT_EQ(MBGetSize(nullptr), 0u);
  EXPECT_EQ(MBSetSize(nullptr, 4), kStatusBadArgument);
  EXPECT_EQ(MBSetSizeClear(nullptr, 4), kStatusBadArgument);
  EXPECT_EQ(MBLock(nullptr), nullptr);
  int32_t state = -1;
  EXPECT_EQ(MBLockSaveState(nullptr, &state), nullptr);
  EXPECT_EQ(state, 0);
  EXPECT_FALSE(MBIsLocked(nullptr));
  MBUnlock(nullptr);
  MBUnlockRestoreState(nullptr, 0);
  MBDispose(nullptr);
  MBForceDispose(nullptr);
  EXPECT_EQ(MBGetPtrSize(nullptr), 0u);
  EXPECT_EQ(MBSetPtrSize(nullptr, 4), kStatusBadArgument);
  MBDisposePtr(nullptr);
}

TEST(FixedBlock, SizeAlignmentAndResizeInPlace) {
  for (size_t size : {size_t{0}, size_t{3}, size_t{64}, size_t{1000}}) {
    void* p = MBNewPtrClear(size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(std::max_align_t), 0u);
    EXPECT_EQ(MBGetPtrSize(p), size);
    EXPECT_TRUE(IsZero(p, 0, size));
    std::memset(p, 0x5A, size);
    MBDisposePtr(p);
  }
  void* p = MBNewPtr(64);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MBSetPtrSize(p, 65), kStatusOutOfMemory);
  EXPECT_EQ(MBGetPtrSize(p), 64u);
  EXPECT_EQ(MBSetPtrSize(p, 10), kStatusOk);
  EXPECT_EQ(MBGetPtrSize(p), 10u);
  EXPECT_EQ(MBSetPtrSize(p, 64), kStatusOk);
  EXPECT_EQ(MBGetPtrSize(p), 64u);
  std::memset(p, 1, 64);  // all 64 bytes are still there
  MBDisposePtr(p);
}

// Fails each allocation of each operation in turn: the creating ones then give none and leak
// nothing, the resizing ones report out of memory and leave the block as it was.
TEST(MemoryBlockFaults, EveryFailedAllocationLeavesThingsAsTheyWere) {
  struct Creator {
    const char* name;
    std::function<bool()> run;  // whether something was made (and freed again)
  };
  MBHandle source = MBNew(50);
  ASSERT_NE(source, nullptr);
  FillPattern(source);
  const Creator creators[] = {
      {"MBNew",
       [] {
         MBHandle h = MBNew(10);
         MBDispose(h);
         return h != nullptr;
       }},
      {"MBNewClear",
       [] {
         MBHandle h = MBNewClear(10);
         MBDispose(h);
         return h != nullptr;
       }},
      {"MBNewClear(0)",
       [] {
         MBHandle h = MBNewClear(0);
         MBDispose(h);
         return h != nullptr;
       }},
      {"MBDuplicate",
       [&] {
         MBHandle h = MBDuplicate(source);
         MBDispose(h);
         return h != nullptr;
       }},
      {"MBNewPtr",
       [] {
         void* p = MBNewPtr(10);
         MBDisposePtr(p);
         return p != nullptr;
       }},
      {"MBNewPtrClear",
       [] {
         void* p = MBNewPtrClear(0);
         MBDisposePtr(p);
         return p != nullptr;
       }},
  };
  for (const Creator& c : creators) {
    for (long nth = 1;; ++nth) {
      OsFaultArmAlloc(nth, false);
      const bool made = c.run();
      const bool fired = OsFaultAllocFired();
      OsFaultArmAlloc(0, false);
      EXPECT_EQ(made, !fired) << c.name << " failing allocation " << nth;
      if (!fired) break;
      ASSERT_LT(nth, 10) << c.name;
    }
  }

  struct Resize {
    size_t from, to;
    bool clear;
    bool can_fail;  // a growth can; a shrink keeps the larger storage instead
  };
  const Resize resizes[] = {
      {50, 5000, false, true},
      {50, 5000, true, true},
      {5000, 50, false, false},
      {5000, 50, true, false},
  };
  for (const Resize& r : resizes) {
    MBHandle h = MBNew(r.from);
    ASSERT_NE(h, nullptr);
    FillPattern(h);
    OsFaultArmAlloc(1, false);
    const int32_t status = r.clear ? MBSetSizeClear(h, r.to) : MBSetSize(h, r.to);
    EXPECT_TRUE(OsFaultAllocFired());
    OsFaultArmAlloc(0, false);
    if (r.can_fail) {
      EXPECT_EQ(status, kStatusOutOfMemory);
      EXPECT_EQ(MBGetSize(h), r.from);
      EXPECT_TRUE(HasPattern(h, r.from));
      EXPECT_FALSE(MBIsLocked(h));
    } else {
      EXPECT_EQ(status, kStatusOk);
      EXPECT_EQ(MBGetSize(h), r.to);
      EXPECT_TRUE(HasPattern(h, r.to));
      // The kept storage still holds the larger size: growing back needs no allocation.
      OsFaultArmAlloc(1, true);
      EXPECT_EQ(MBSetSize(h, r.from), kStatusOk);
      OsFaultArmAlloc(0, false);
      EXPECT_TRUE(HasPattern(h, r.to));
    }
    MBDispose(h);
  }
  MBDispose(source);
}

}  // namespace
}  // namespace korva
