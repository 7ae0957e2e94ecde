// The block cache and raw block I/O.
#include "storage/cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/endian.h"
#include "storage/blockfile.h"
#include "storage/blocks.h"
#include "storage/engine.h"
#include "storage/lockedlist.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::PathSpec;

using storage_test::FaultyFiles;

class CacheTest : public storage_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path_ = dir_.Native("cache.blk");
    ASSERT_EQ(StoreCreateBlockFile(PathSpec(path_), 0, 0, 0), kStatusOk);
    ASSERT_EQ(StoreOpenBlockFile(&file_, PathSpec(path_), kStoreNoBuiltinCursor), kStatusOk);
  }
  void TearDown() override {
    if (BlockFileIsOpen(&file_.disk)) StoreCloseBlockFile(&file_);
    EngineTest::TearDown();
  }

  // Reserves `n` blocks written as '*NUL' and returns their addresses.
  std::vector<uint32_t> Reserve(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) {
      uint32_t a = 0;
      EXPECT_EQ(BlockReserve(&file_, true, true, &a), kStatusOk);
      out.push_back(a);
    }
    return out;
  }

  // The byte at `offset` of block `address` as the disk holds it.
  uint8_t DiskByte(uint32_t address, uint32_t offset) {
    uint8_t b = 0;
    EXPECT_EQ(BlockFileReadAt(&file_.disk, address + offset, &b, 1), kStatusOk);
    return b;
  }

  // Changes byte 100 of the cached block.
  uint8_t* Change(uint32_t address, uint8_t value, uint32_t mode = 0) {
    uint8_t* image = nullptr;
    EXPECT_EQ(CacheGetBlock(&file_, address, &image, nullptr), kStatusOk);
    image[100] = value;
    EXPECT_EQ(CacheMarkChanged(image, mode), kStatusOk);
    return image;
  }

  std::string path_;
  StorageFile file_{};
};

TEST_F(CacheTest, ABlockThatNamesAnotherAddressIsRefusedOnReadAndBeforeAnyWrite) {
  const std::vector<uint32_t> blocks = Reserve(2);
  uint8_t forged[kBlockSize] = {};
  SetBlockTag(forged, kTagNode);
  SetBlockAddress(forged, blocks[1]);
  // Forged on the disk behind the cache, through the engine's own file: while the engine holds it
  // open, Windows lets no other open write it.
  ASSERT_EQ(BlockFileWriteAt(&file_.disk, blocks[0], forged, kBlockSize), kStatusOk);

  uint8_t* image = nullptr;
  EXPECT_EQ(CacheGetBlock(&file_, blocks[0], &image, nullptr), kIdxWrongAddress);
  EXPECT_EQ(image, nullptr);
  uint8_t buffer[kBlockSize];
  EXPECT_EQ(BlockRead(&file_, blocks[0], buffer, kBlockSize), kIdxWrongAddress);
  // A part read does not look at the address.
  EXPECT_EQ(BlockRead(&file_, blocks[0], buffer, 8), kStatusOk);

  FaultyFiles faults;
  EXPECT_EQ(BlockWrite(&file_, blocks[0], forged, kBlockSize), kIdxWrongAddress);
  EXPECT_EQ(faults->writes, 0);
  SetBlockAddress(forged, blocks[0]);
  EXPECT_EQ(BlockWrite(&file_, blocks[0], forged, kBlockSize), kStatusOk);
  EXPECT_EQ(faults->writes, 1);
  EXPECT_EQ(CacheGetBlock(&file_, blocks[0], &image, nullptr), kStatusOk);
  EXPECT_EQ(BlockTag(image), kTagNode);
}

TEST_F(CacheTest, MisalignedAddressesAreRefused) {
  uint8_t* image = nullptr;
  EXPECT_EQ(CacheGetBlock(&file_, 1025, &image, nullptr), kIdxBadAddress);
}

std::vector<uint32_t> g_hook_calls;
int32_t g_hook_answer = kStatusOk;
size_t g_writes_at_hook = 0;

int32_t RecordingHook(StorageFile*, uint32_t address) {
  g_hook_calls.push_back(address);
  g_writes_at_hook = storage_test::Faults().written_offsets.size();
  return g_hook_answer;
}

TEST_F(CacheTest, WriteBackSavesTheBeforeImageFirstAndAFailedImageKeepsTheBlockChanged) {
  const std::vector<uint32_t> blocks = Reserve(1);
  FaultyFiles faults;
  g_hook_calls.clear();
  g_hook_answer = kStatusDiskFull;
  g_engine.before_image = RecordingHook;
  uint8_t* image = Change(blocks[0], 0x5A);
  EXPECT_EQ(CacheWriteBack(image), kStatusDiskFull);
  EXPECT_EQ(faults->writes, 0);
  EXPECT_TRUE(CacheHasChanges(&file_));
  EXPECT_EQ(DiskByte(blocks[0], 100), 0);

  g_hook_answer = kStatusOk;
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  EXPECT_EQ(g_hook_calls, (std::vector<uint32_t>{blocks[0], blocks[0]}));
  EXPECT_EQ(g_writes_at_hook, 0u);  // the image came before the block's write
  EXPECT_EQ(faults->written_offsets, (std::vector<uint32_t>{blocks[0]}));
  EXPECT_FALSE(CacheHasChanges(&file_));
  EXPECT_EQ(DiskByte(blocks[0], 100), 0x5A);
  // Nothing changed: nothing written, no image asked for.
  EXPECT_EQ(CacheWriteBack(image), kStatusOk);
  EXPECT_EQ(faults->writes, 1);
  EXPECT_EQ(g_hook_calls.size(), 2u);
}

TEST_F(CacheTest, AFailedWriteKeepsTheBlockChangedButNotNeedingItsImageAgain) {
  const std::vector<uint32_t> blocks = Reserve(1);
  FaultyFiles faults;
  g_hook_calls.clear();
  g_hook_answer = kStatusOk;
  g_engine.before_image = RecordingHook;
  faults->fail_write_at = 1;
  uint8_t* image = Change(blocks[0], 0x33);
  EXPECT_EQ(CacheWriteBack(image), kStatusDiskFull);
  EXPECT_TRUE(CacheHasChanges(&file_));
  EXPECT_EQ(CacheWriteBack(image), kStatusOk);
  EXPECT_EQ(g_hook_calls.size(), 1u);
  EXPECT_EQ(DiskByte(blocks[0], 100), 0x33);
}

TEST_F(CacheTest, FlushKeepsTheFirstFailureAndStillWritesTheRest) {
  // Blocks apart from one another: each is a write of its own.
  const std::vector<uint32_t> reserved = Reserve(5);
  const std::vector<uint32_t> blocks = {reserved[0], reserved[2], reserved[4]};
  for (uint32_t a : blocks) Change(a, 0x77);
  FaultyFiles faults;
  faults->fail_write_at = 1;
  faults->status = -5;
  EXPECT_EQ(CacheFlush(&file_), -5);
  EXPECT_EQ(faults->written_offsets.size(), 2u);
  EXPECT_TRUE(CacheHasChanges(&file_));
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  for (uint32_t a : blocks) EXPECT_EQ(DiskByte(a, 100), 0x77) << a;
}

// A flush writes the changed blocks in address order, each run of consecutive blocks in one write:
// the blocks changed here (in an order of their own, one apart from the others) take two writes.
TEST_F(CacheTest, FlushWritesRunsOfConsecutiveBlocksInOneWriteEach) {
  const std::vector<uint32_t> b = Reserve(6);
  for (uint32_t a : {b[3], b[0], b[2], b[1], b[5]}) Change(a, 0x5A);
  FaultyFiles faults;
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  EXPECT_EQ(faults->written_offsets, (std::vector<uint32_t>{b[0], b[5]}));
  EXPECT_FALSE(CacheHasChanges(&file_));
  for (uint32_t a : {b[0], b[1], b[2], b[3], b[5]}) EXPECT_EQ(DiskByte(a, 100), 0x5A) << a;
  EXPECT_EQ(DiskByte(b[4], 100), 0);
}

// A run whose write fails is told, and its blocks are written again one by one: those the disk
// takes are on it, those it refuses stay changed for the next flush.
TEST_F(CacheTest, AFailedRunIsToldAndItsBlocksWrittenOneByOne) {
  struct Case {
    const char* name;
    bool persistent;  // every write fails from the run's on, not the run's alone
  };
  for (const Case& c : {Case{"the run's write fails", false}, Case{"every write fails", true}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> b = Reserve(3);
    for (uint32_t a : b) Change(a, 0x31);
    {
      FaultyFiles faults;
      faults->status = -5;
      faults->fail_write_at = 1;
      faults->persistent = c.persistent;
      EXPECT_EQ(CacheFlush(&file_), -5);
      if (c.persistent) {
        EXPECT_TRUE(faults->written_offsets.empty());
      } else {
        EXPECT_EQ(faults->written_offsets, (std::vector<uint32_t>{b[0], b[1], b[2]}));
      }
      EXPECT_EQ(CacheHasChanges(&file_), c.persistent);
    }
    EXPECT_EQ(CacheFlush(&file_), kStatusOk);
    for (uint32_t a : b) EXPECT_EQ(DiskByte(a, 100), 0x31) << a;
    file_.write_error = kStatusOk;
  }
}

// A block asked for again and again stays in the cache while many more blocks than it holds pass
// through it, clean ones among clean ones and changed ones among changed ones: the clock passes
// over a slot asked for since it last came by.
TEST_F(CacheTest, ABlockInUseStaysWhileMoreBlocksThanTheCacheHoldsPassThrough) {
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed blocks pass" : "clean blocks pass");
    const std::vector<uint32_t> b = Reserve(3 * kCacheSlots);
    const uint32_t kept = b[0];
    uint8_t* image = nullptr;
    ASSERT_EQ(CacheGetBlock(&file_, kept, &image, nullptr), kStatusOk);
    if (change) {
      // Among changed blocks (clean ones leave first, whatever the clock says).
      image[100] = 2;
      ASSERT_EQ(CacheMarkChanged(image, 0), kStatusOk);
    }
    for (size_t i = 1; i < b.size(); ++i) {
      uint8_t* other = nullptr;
      ASSERT_EQ(CacheGetBlock(&file_, b[i], &other, nullptr), kStatusOk);
      if (change) {
        other[100] = 1;
        ASSERT_EQ(CacheMarkChanged(other, 0), kStatusOk);
      }
      CacheStats before{};
      CacheGetStats(&before);
      ASSERT_EQ(CacheGetBlock(&file_, kept, &image, nullptr), kStatusOk);
      CacheStats after{};
      CacheGetStats(&after);
      ASSERT_EQ(after.hits, before.hits + 1) << "block " << i;
    }
    ASSERT_EQ(CacheFlush(&file_), kStatusOk);
  }
}

// A block let go gives up its slot before any other once the cache is full: a clean one, or a
// changed one written back first (its change then on the disk). A block asked for again after
// being let go, or pinned, is kept as any other: the clock chooses another slot.
TEST_F(CacheTest, ABlockLetGoIsTheFirstToGiveUpItsSlot) {
  struct Case {
    const char* name;
    bool change;
    bool ask_again;
    bool pin;
    bool gives_up;
  };
  const Case cases[] = {
      {"clean", false, false, false, true},
      {"changed", true, false, false, true},
      {"asked for again", false, true, false, false},
      {"pinned", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // More blocks than the cache holds, each asked for: the cache is full.
    const std::vector<uint32_t> b = Reserve(2 * kCacheSlots + 1);
    const uint32_t fresh = b.back();
    uint8_t* image = nullptr;
    for (size_t i = 0; i + 1 < b.size(); ++i) {
      ASSERT_EQ(CacheGetBlock(&file_, b[i], &image, nullptr), kStatusOk);
    }
    const uint32_t let_go = b[b.size() - 2];  // the last asked for: the clock would keep it
    uint8_t* let_go_image = image;
    if (c.change) {
      let_go_image[100] = 0x5A;
      ASSERT_EQ(CacheMarkChanged(let_go_image, 0), kStatusOk);
    }
    if (c.pin) CachePin(let_go_image);
    CacheLetGo(&file_, let_go);
    if (c.ask_again) {
      ASSERT_EQ(CacheGetBlock(&file_, let_go, &image, nullptr), kStatusOk);
      ASSERT_EQ(image, let_go_image);
    }
    uint8_t* fresh_image = nullptr;
    ASSERT_EQ(CacheGetBlock(&file_, fresh, &fresh_image, nullptr), kStatusOk);
    EXPECT_EQ(fresh_image == let_go_image, c.gives_up);
    if (c.change) {
      EXPECT_EQ(DiskByte(let_go, 100), 0x5A);
    }
    if (!c.gives_up) {
      CacheStats before{};
      CacheGetStats(&before);
      ASSERT_EQ(CacheGetBlock(&file_, let_go, &image, nullptr), kStatusOk);
      CacheStats after{};
      CacheGetStats(&after);
      EXPECT_EQ(after.hits, before.hits + 1);
      EXPECT_EQ(image, let_go_image);
    }
    if (c.pin) CacheUnpin(let_go_image);
    ASSERT_EQ(CacheFlush(&file_), kStatusOk);
  }
}

// A changed block let go whose write-back fails is not taken: it stays changed in its slot, the
// new block takes another slot, and the change reaches the disk once the disk takes it.
TEST_F(CacheTest, AChangedBlockLetGoThatCannotBeWrittenStaysChanged) {
  const std::vector<uint32_t> b = Reserve(2 * kCacheSlots + 1);
  uint8_t* image = nullptr;
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    ASSERT_EQ(CacheGetBlock(&file_, b[i], &image, nullptr), kStatusOk);
  }
  const uint32_t let_go = b[b.size() - 2];
  uint8_t* let_go_image = image;
  let_go_image[100] = 0x6B;
  ASSERT_EQ(CacheMarkChanged(let_go_image, 0), kStatusOk);
  CacheLetGo(&file_, let_go);
  uint8_t* fresh_image = nullptr;
  {
    FaultyFiles faults;
    faults->fail_write_at = 1;
    faults->persistent = true;
    ASSERT_EQ(CacheGetBlock(&file_, b.back(), &fresh_image, nullptr), kStatusOk);
    EXPECT_GE(faults->writes, 1);  // the write-back was tried
  }
  EXPECT_NE(fresh_image, let_go_image);
  EXPECT_TRUE(CacheHasChanges(&file_));
  EXPECT_EQ(DiskByte(let_go, 100), 0);
  file_.write_error = kStatusOk;
  ASSERT_EQ(CacheFlush(&file_), kStatusOk);
  EXPECT_EQ(DiskByte(let_go, 100), 0x6B);
}

TEST_F(CacheTest, WriteThroughWritesAtOnce) {
  const std::vector<uint32_t> blocks = Reserve(1);
  Change(blocks[0], 0x42, kCacheWriteThrough);
  EXPECT_EQ(DiskByte(blocks[0], 100), 0x42);
  EXPECT_FALSE(CacheHasChanges(&file_));
}

TEST_F(CacheTest, GenerationsLimitAFlushToTheBlocksChangedInThem) {
  const std::vector<uint32_t> blocks = Reserve(3);
  const int32_t g1 = CacheNewGeneration();
  Change(blocks[0], 1);
  const int32_t g2 = CacheNewGeneration();
  EXPECT_EQ(g2, g1 + 1);
  Change(blocks[1], 2);
  const int32_t g3 = CacheNewGeneration();
  Change(blocks[2], 3);
  EXPECT_EQ(CacheFlushGenerations(&file_, g2, g2), kStatusOk);
  EXPECT_EQ(DiskByte(blocks[0], 100), 0);
  EXPECT_EQ(DiskByte(blocks[1], 100), 2);
  EXPECT_EQ(DiskByte(blocks[2], 100), 0);
  // -1 as a bound is the current generation.
  EXPECT_EQ(CacheFlushGenerations(&file_, -1, -1), kStatusOk);
  EXPECT_EQ(DiskByte(blocks[2], 100), 3);
  EXPECT_EQ(DiskByte(blocks[0], 100), 0);
  EXPECT_EQ(CacheFlushGenerations(&file_, g1, g3), kStatusOk);
  EXPECT_EQ(DiskByte(blocks[0], 100), 1);
}

TEST_F(CacheTest, ADroppedBlockForgetsItsChanges) {
  const std::vector<uint32_t> blocks = Reserve(1);
  Change(blocks[0], 9);
  CacheDrop(&file_, blocks[0]);
  EXPECT_FALSE(CacheHasChanges(&file_));
  uint8_t* image = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, blocks[0], &image, nullptr), kStatusOk);
  EXPECT_EQ(image[100], 0);
}

TEST_F(CacheTest, PartsAreCopiedInAndOutWithinOneBlock) {
  const std::vector<uint32_t> blocks = Reserve(1);
  uint8_t bytes[kBlockSize];
  EXPECT_EQ(CacheReadPart(&file_, blocks[0], bytes, 1025), kStatusOutOfRange);
  EXPECT_EQ(CacheReadPart(&file_, blocks[0], bytes, -1), kStatusOutOfRange);
  EXPECT_EQ(CacheWritePart(&file_, blocks[0], bytes, 1025, 0), kStatusOutOfRange);
  ASSERT_EQ(CacheReadPart(&file_, blocks[0], bytes, 8), kStatusOk);
  EXPECT_EQ(BlockTag(bytes), kTagReserved);
  EXPECT_EQ(BlockAddress(bytes), blocks[0]);
  std::memset(bytes + 8, 0xC3, 32);
  ASSERT_EQ(CacheWritePart(&file_, blocks[0], bytes, 40, kCacheWriteThrough), kStatusOk);
  EXPECT_EQ(DiskByte(blocks[0], 39), 0xC3);
  EXPECT_EQ(DiskByte(blocks[0], 40), 0);
}

TEST_F(CacheTest, ANewBlockIsAClearedImageHoldingItsAddress) {
  uint8_t* image = nullptr;
  uint32_t address = 0;
  ASSERT_EQ(CacheGetBlock(&file_, kNoBlock, &image, &address), kStatusOk);
  EXPECT_EQ(address, kFirstFreeAddress);
  EXPECT_EQ(BlockAddress(image), address);
  for (size_t i = 8; i < kBlockSize; ++i) ASSERT_EQ(image[i], 0);
  // Found again without a read.
  FaultyFiles faults;
  uint8_t* again = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, address, &again, nullptr), kStatusOk);
  EXPECT_EQ(again, image);
  EXPECT_EQ(faults->reads, 0);
}

TEST_F(CacheTest, EvictionWritesChangedBlocksBackAndNeverTakesAPinnedOne) {
  const std::vector<uint32_t> blocks = Reserve(100);
  uint8_t* pinned = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, blocks[0], &pinned, nullptr), kStatusOk);
  CachePin(pinned);
  pinned[100] = 0xEE;
  for (size_t i = 1; i < blocks.size(); ++i) Change(blocks[i], static_cast<uint8_t>(i));
  // The pinned image is still the block's, unchanged by the traffic.
  EXPECT_EQ(BlockAddress(pinned), blocks[0]);
  EXPECT_EQ(pinned[100], 0xEE);
  // Blocks pushed out were written back on the way.
  EXPECT_EQ(DiskByte(blocks[1], 100), 1);
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  for (size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_EQ(DiskByte(blocks[i], 100), static_cast<uint8_t>(i)) << i;
  }
  CacheUnpin(pinned);
}

TEST_F(CacheTest, ABlockThatCannotBeWrittenBackStaysChangedAndAnotherSlotIsTaken) {
  const std::vector<uint32_t> blocks = Reserve(kCacheSlots + 2);
  for (int i = 0; i < kCacheSlots; ++i) Change(blocks[i], static_cast<uint8_t>(i + 1));
  FaultyFiles faults;
  faults->fail_write_at = 1;  // the first eviction's write fails, once
  uint8_t* image = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, blocks[kCacheSlots], &image, nullptr), kStatusOk);
  EXPECT_EQ(BlockAddress(image), blocks[kCacheSlots]);
  EXPECT_EQ(faults->writes, 2);
  // Persistent failures: every candidate stays changed and the cache grows instead.
  faults.Rearm();
  faults->fail_write_at = 1;
  faults->persistent = true;
  ASSERT_EQ(CacheGetBlock(&file_, blocks[kCacheSlots + 1], &image, nullptr), kStatusOk);
  EXPECT_EQ(BlockAddress(image), blocks[kCacheSlots + 1]);
  faults.Rearm();
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  for (int i = 0; i < kCacheSlots; ++i) {
    ASSERT_EQ(DiskByte(blocks[i], 100), static_cast<uint8_t>(i + 1)) << i;
  }
}

TEST_F(CacheTest, WithEverySlotPinnedTheCacheGrowsAnOverflowSlot) {
  const std::vector<uint32_t> blocks = Reserve(kCacheSlots + 1);
  std::vector<uint8_t*> images;
  for (int i = 0; i < kCacheSlots; ++i) {
    uint8_t* image = nullptr;
    ASSERT_EQ(CacheGetBlock(&file_, blocks[i], &image, nullptr), kStatusOk);
    CachePin(image);
    images.push_back(image);
  }
  uint8_t* extra = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, blocks[kCacheSlots], &extra, nullptr), kStatusOk);
  EXPECT_EQ(BlockAddress(extra), blocks[kCacheSlots]);
  for (int i = 0; i < kCacheSlots; ++i) {
    EXPECT_EQ(BlockAddress(images[i]), blocks[i]);
    CacheUnpin(images[i]);
  }
}

TEST_F(CacheTest, AnAddedSlotWidensTheCacheAndCountsShowHitsAndMisses) {
  // The root cluster's header holds a slot since the open: with 64 blocks more, 65 blocks fill
  // the 64 array slots and the added one.
  const std::vector<uint32_t> blocks = Reserve(kCacheSlots);
  CacheSlot* slot = CacheNewSlot();
  ASSERT_NE(slot, nullptr);
  CacheAddSlot(slot);
  EXPECT_EQ(slot->flags, kSlotOutside);
  CacheStats before;
  CacheGetStats(&before);
  for (int round = 0; round < 2; ++round) {
    for (uint32_t a : blocks) {
      uint8_t* image = nullptr;
      ASSERT_EQ(CacheGetBlock(&file_, a, &image, nullptr), kStatusOk);
    }
  }
  CacheStats after;
  CacheGetStats(&after);
  // The second round is all hits.
  EXPECT_EQ(after.requests - before.requests, 2u * blocks.size());
  EXPECT_EQ(after.hits - before.hits, blocks.size());
  EXPECT_EQ(after.misses - before.misses, blocks.size());
  CacheRetireSlot(slot);
  EXPECT_EQ(slot->flags & kSlotRetired, kSlotRetired);
  uint32_t store_stats[4];
  ASSERT_EQ(StoreGetCacheStats(store_stats), kStatusOk);
  EXPECT_EQ(store_stats[1], after.hits);
}

// ---- The choice of a slot, against a search of every slot ---------------------------------------

std::vector<CacheSlot*> OverflowSlots() {
  std::vector<CacheSlot*> out;
  LockedList* list = &g_engine.cache.overflow;
  for (ListLink* l = ListHead(list); l != nullptr; l = ListNext(list, l)) {
    out.push_back(ListElement<CacheSlot>(l));
  }
  return out;
}

// The state masks of the cache against the flags of every array slot.
::testing::AssertionResult MasksMatchSlots() {
  const BlockCache& cache = g_engine.cache;
  uint64_t holding = 0, changed = 0, needs_image = 0, pinned = 0, referenced = 0;
  for (int i = 0; i < kCacheSlots; ++i) {
    const CacheSlot& s = cache.slots[i];
    const uint64_t bit = uint64_t{1} << i;
    if ((s.flags & kSlotHolds) != 0) holding |= bit;
    if ((s.flags & kSlotChanged) != 0) changed |= bit;
    if ((s.flags & kSlotNeedsImage) != 0) needs_image |= bit;
    if ((s.flags & kSlotPinned) != 0) pinned |= bit;
    if (s.referenced) referenced |= bit;
  }
  const struct {
    const char* name;
    uint64_t kept, scanned;
  } masks[] = {{"holding", cache.holding, holding},
               {"changed", cache.changed, changed},
               {"needs image", cache.needs_image, needs_image},
               {"pinned", cache.pinned, pinned},
               {"referenced", cache.referenced, referenced}};
  for (const auto& m : masks) {
    if (m.kept != m.scanned) {
      return ::testing::AssertionFailure()
             << m.name << " mask " << m.kept << " but the slots say " << m.scanned;
    }
  }
  return ::testing::AssertionSuccess();
}

// Where a slot for a new block comes from, in the order the cache tries.
enum class Source { kLetGo, kFree, kCleanClock, kCleanOverflow, kChangedClock, kAnyWritable, kNew };

// The slot a request that misses must take, found by looking at every slot in the order the
// cache's rules give (cache.h, TakeSlot): the slot (null for a new overflow slot), the clock hand
// and the array's referenced marks afterwards. `writes_fail`: every write of the file fails.
struct Choice {
  const CacheSlot* slot = nullptr;
  Source source = Source::kNew;
  int hand = 0;
  std::vector<bool> referenced;
};

Choice ChooseByScan(int home, bool writes_fail) {
  const BlockCache& cache = g_engine.cache;
  Choice c;
  c.hand = cache.hand;
  for (int i = 0; i < kCacheSlots; ++i) c.referenced.push_back(cache.slots[i].referenced);
  const std::vector<CacheSlot*> overflow = OverflowSlots();
  auto holds = [](const CacheSlot* s) { return (s->flags & kSlotHolds) != 0; };
  auto unpinned = [&](const CacheSlot* s) { return holds(s) && (s->flags & kSlotPinned) == 0; };
  auto clean = [](const CacheSlot* s) {
    return (s->flags & (kSlotChanged | kSlotNeedsImage)) == 0;
  };
  auto writable = [&](const CacheSlot* s) {
    return !writes_fail || !holds(s) || (s->flags & kSlotChanged) == 0;
  };
  auto take = [&](const CacheSlot* s, Source source) {
    c.slot = s;
    c.source = source;
    const ptrdiff_t i = s - cache.slots;
    if (i >= 0 && i < kCacheSlots) c.referenced[static_cast<size_t>(i)] = false;
    return c;
  };
  auto at = [&](int i) { return &cache.slots[i % kCacheSlots]; };
  const bool full = cache.in_use >= kCacheSlots + cache.overflow_count;
  if (full) {
    for (int k = 0; k < cache.cold_count; ++k) {
      const CacheSlot* s = cache.cold[(cache.cold_first + k) % kCacheColdSlots];
      if ((s->flags & kSlotCold) != 0 && unpinned(s) && (clean(s) || writable(s))) {
        return take(s, Source::kLetGo);
      }
    }
  } else {
    for (int k = 0; k < kCacheSlots; ++k) {
      if (!holds(at(home + k))) return take(at(home + k), Source::kFree);
    }
    for (const CacheSlot* s : overflow) {
      if (!holds(s)) return take(s, Source::kFree);
    }
  }
  for (int round = 0; round < 2; ++round) {
    bool passed_over = false;
    for (int k = 0; k < kCacheSlots; ++k) {
      const int i = (c.hand + k) % kCacheSlots;
      if (!unpinned(at(i)) || !clean(at(i))) continue;
      if (!c.referenced[i]) {
        c.hand = (i + 1) % kCacheSlots;
        return take(at(i), Source::kCleanClock);
      }
      c.referenced[i] = false;
      passed_over = true;
    }
    if (!passed_over) break;
  }
  for (const CacheSlot* s : overflow) {
    if (unpinned(s) && clean(s)) return take(s, Source::kCleanOverflow);
  }
  for (int k = 0; k < 2 * kCacheSlots; ++k) {
    const int i = (c.hand + k) % kCacheSlots;
    if (!unpinned(at(i))) continue;
    if (c.referenced[i]) {
      c.referenced[i] = false;
    } else if (writable(at(i))) {
      c.hand = (i + 1) % kCacheSlots;
      return take(at(i), Source::kChangedClock);
    }
  }
  for (int k = 0; k < kCacheSlots; ++k) {
    if ((at(home + k)->flags & kSlotPinned) == 0 && writable(at(home + k))) {
      return take(at(home + k), Source::kAnyWritable);
    }
  }
  for (const CacheSlot* s : overflow) {
    if ((s->flags & kSlotPinned) == 0 && writable(s)) return take(s, Source::kAnyWritable);
  }
  return c;
}

// Random requests, changes, pins, let-gos, write-backs, drops, flushes and read-aheads, with
// spells of failing writes and of every slot pinned (the cache then grows overflow slots): after
// every step the state masks match the slots, and every request that misses takes the slot a
// search of every slot chooses, leaving the hand and the referenced marks as that search does.
TEST_F(CacheTest, EveryMissTakesTheSlotASearchOfEverySlotChooses) {
  const std::vector<uint32_t> blocks = Reserve(3 * kCacheSlots);
  FaultyFiles faults;
  std::mt19937 random(20261218);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<uint8_t*> pins;
  bool writes_fail = false;
  int taken_from[static_cast<int>(Source::kNew) + 1] = {};
  auto held_image = [&](uint32_t address) -> uint8_t* {
    const BlockCache& cache = g_engine.cache;
    for (int i = 0; i < kCacheSlots; ++i) {
      CacheSlot& s = cache.slots[i];
      if ((s.flags & kSlotHolds) != 0 && s.owner == &file_ && BlockAddress(s.image) == address) {
        return s.image;
      }
    }
    for (CacheSlot* s : OverflowSlots()) {
      if ((s->flags & kSlotHolds) != 0 && s->owner == &file_ && BlockAddress(s->image) == address) {
        return s->image;
      }
    }
    return nullptr;
  };
  // A request, checked against the search when it misses.
  auto request = [&](uint32_t address) -> uint8_t* {
    const bool hit = held_image(address) != nullptr;
    const Choice expected =
        hit ? Choice{} : ChooseByScan(static_cast<int>(address / kBlockSize % kCacheSlots),
                                      writes_fail);
    const int32_t overflow_before = g_engine.cache.overflow_count;
    uint8_t* image = nullptr;
    EXPECT_EQ(CacheGetBlock(&file_, address, &image, nullptr), kStatusOk);
    if (image == nullptr || hit) return image;
    ++taken_from[static_cast<int>(expected.source)];
    if (expected.slot == nullptr) {
      EXPECT_EQ(g_engine.cache.overflow_count, overflow_before + 1);
      EXPECT_EQ(OverflowSlots().back()->image, image);
    } else {
      EXPECT_EQ(expected.slot->image, image) << "source " << static_cast<int>(expected.source);
    }
    EXPECT_EQ(g_engine.cache.hand, expected.hand);
    for (int i = 0; i < kCacheSlots; ++i) {
      EXPECT_EQ(g_engine.cache.slots[i].referenced, expected.referenced[i]) << "slot " << i;
    }
    return image;
  };
  auto set_writes_fail = [&](bool fail) {
    writes_fail = fail;
    faults->fail_write_at = fail ? faults->writes + 1 : 0;
    faults->persistent = fail;
    if (!fail) file_.write_error = kStatusOk;
  };
  for (int step = 0; step < 6000 && !HasFailure(); ++step) {
    const uint32_t address = blocks[pick(blocks.size())];
    const size_t op = pick(100);
    if (op < 40) {
      request(address);
    } else if (op < 55) {
      if (uint8_t* image = request(address)) {
        image[100] = static_cast<uint8_t>(step);
        EXPECT_EQ(CacheMarkChanged(image, 0), kStatusOk);
      }
    } else if (op < 63) {
      if (uint8_t* image = held_image(address); image != nullptr && !CacheIsPinned(image)) {
        CachePin(image);
        pins.push_back(image);
      }
    } else if (op < 71) {
      if (!pins.empty()) {
        const size_t i = pick(pins.size());
        CacheUnpin(pins[i]);
        pins.erase(pins.begin() + static_cast<ptrdiff_t>(i));
      }
    } else if (op < 79) {
      CacheLetGo(&file_, address);
    } else if (op < 84) {
      if (uint8_t* image = held_image(address)) CacheWriteBack(image);
    } else if (op < 87) {
      if (uint8_t* image = held_image(address); image != nullptr && !CacheIsPinned(image)) {
        CacheDrop(&file_, address);
      }
    } else if (op < 89) {
      CacheFlush(&file_);
    } else if (op < 92) {
      set_writes_fail(!writes_fail);
    } else if (op < 94) {
      // Every slot that holds a block pinned: the next misses grow the overflow.
      for (int i = 0; i < kCacheSlots; ++i) {
        CacheSlot& s = g_engine.cache.slots[i];
        if ((s.flags & kSlotHolds) != 0 && (s.flags & kSlotPinned) == 0) {
          CachePin(s.image);
          pins.push_back(s.image);
        }
      }
    } else if (op < 96) {
      for (uint8_t* image : pins) CacheUnpin(image);
      pins.clear();
    } else {
      // A run of blocks read ahead into the slots that need no write-back.
      const size_t first = pick(blocks.size() - 8);
      uint32_t run[8];
      for (int i = 0; i < 8; ++i) run[i] = blocks[first + static_cast<size_t>(i)];
      CacheReadAhead(&file_, run, 8);
    }
    ASSERT_TRUE(MasksMatchSlots()) << "after step " << step << ", operation " << op;
  }
  for (uint8_t* image : pins) CacheUnpin(image);
  set_writes_fail(false);
  EXPECT_EQ(CacheFlush(&file_), kStatusOk);
  EXPECT_TRUE(MasksMatchSlots());
  // Every way of finding a slot was taken, so that each was compared.
  const char* names[] = {"let go",        "free",           "clean clock", "clean overflow",
                         "changed clock", "any writable",   "new"};
  for (int i = 0; i <= static_cast<int>(Source::kNew); ++i) {
    EXPECT_GT(taken_from[i], 0) << names[i];
  }
}

TEST(CacheUninitialised, BlockLayerEntryPointsAnswerNotInitialised) {
  StoreShutdown();
  uint8_t* image = nullptr;
  StorageFile file{};
  EXPECT_EQ(CacheGetBlock(&file, 2048, &image, nullptr), kStoreNotInitialised);
  EXPECT_EQ(CacheFlush(nullptr), kStoreNotInitialised);
  EXPECT_EQ(CacheNewGeneration(), kStoreNotInitialised);
  uint32_t address = 1;
  EXPECT_EQ(BlockReserve(&file, true, true, &address), kStoreNotInitialised);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(BlockAllocate(&file), 0u);
  EXPECT_EQ(StoreOpen(&file, PathSpec("nothing"), 0), kStoreNotInitialised);
  EXPECT_EQ(StoreCreate(nullptr, PathSpec("nothing"), 0, 0), kStoreNotInitialised);
  EXPECT_EQ(IndexDefine(&file, nullptr, 0, 0, 0, 4, 255), kStoreNotInitialised);
  EXPECT_EQ(StoreInit(), 1);
  EXPECT_EQ(StoreInit(), 0);
}

}  // namespace
}  // namespace korva
