// Block allocation, the free list and the file header.
#include "storage/blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/endian.h"
#include "storage/cache.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::PathSpec;

using storage_test::FaultyFiles;
using storage_test::FileSize;

class BlocksTest : public storage_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path_ = dir_.Native("blocks.blk");
    ASSERT_EQ(StoreCreateBlockFile(PathSpec(path_), 0, 0, 0), kStatusOk);
    Open();
  }
  void TearDown() override {
    if (BlockFileIsOpen(&file_.disk)) StoreCloseBlockFile(&file_);
    EngineTest::TearDown();
  }
  void Open() {
    ASSERT_EQ(StoreOpenBlockFile(&file_, PathSpec(path_), kStoreNoBuiltinCursor), kStatusOk);
  }
  void Reopen() {
    ASSERT_EQ(StoreCloseBlockFile(&file_), kStatusOk);
    Open();
  }
  uint32_t ReserveOne() {
    uint32_t a = 0;
    EXPECT_EQ(BlockReserve(&file_, true, true, &a), kStatusOk);
    return a;
  }
  // The block image on disk.
  std::vector<uint8_t> Disk(uint32_t address) {
    std::vector<uint8_t> bytes(kBlockSize);
    EXPECT_EQ(BlockFileReadAt(&file_.disk, address, bytes.data(), kBlockSize), kStatusOk);
    return bytes;
  }
  int32_t Free(uint32_t address) {
    std::vector<uint8_t> image = Disk(address);
    return BlockFree(&file_, address, image.data());
  }

  std::string path_;
  StorageFile file_{};
};

TEST_F(BlocksTest, TheFirstAllocationReservesThirtyTwoBlocksAndTheThirtyThirdMore) {
  EXPECT_EQ(FileSize(path_), 2048);
  EXPECT_EQ(file_.header.live.used_end, 2048u);
  EXPECT_EQ(file_.header.live.reserved_end, 0u);
  EXPECT_EQ(BlockAllocate(&file_), 2048u);
  EXPECT_EQ(FileSize(path_), 34816);
  EXPECT_EQ(file_.header.live.reserved_end, 34816u);
  for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(BlockAllocate(&file_), 2048u + i * kBlockSize);
  EXPECT_EQ(file_.header.live.used_end, 34816u);
  EXPECT_EQ(FileSize(path_), 34816);
  EXPECT_EQ(BlockAllocate(&file_), 34816u);
  EXPECT_EQ(FileSize(path_), 34816 + 32768);
  // Block 0 reached the disk at the close, holding every allocation from the end.
  Reopen();
  EXPECT_EQ(file_.header.live.used_end, 35840u);
  EXPECT_EQ(file_.header.live.reserved_end, 67584u);
}

// Allocations from the end write nothing by themselves: block 0 goes to the disk once, just before
// the next block of the file, and says the used area holds every block allocated.
TEST_F(BlocksTest, BlockZeroGoesOnceBeforeTheNextBlockWrittenAfterAllocations) {
  FaultyFiles faults;
  uint32_t last = 0;
  for (int i = 0; i < 5; ++i) last = BlockAllocate(&file_);
  ASSERT_EQ(last, 2048u + 4 * kBlockSize);
  EXPECT_TRUE(faults->written_offsets.empty());
  uint32_t reserved = 0;
  ASSERT_EQ(BlockReserve(&file_, true, false, &reserved), kStatusOk);
  EXPECT_EQ(faults->written_offsets, (std::vector<uint32_t>{0u, reserved}));
  uint8_t bytes[kFileHeaderSize];
  ASSERT_EQ(BlockFileReadAt(&file_.disk, 0, bytes, kFileHeaderSize), kStatusOk);
  FileHeader on_disk{};
  FileHeaderDecode(bytes, &on_disk);
  EXPECT_EQ(on_disk.live.used_end, reserved + kBlockSize);
  // A block written with nothing allocated since goes alone.
  faults->written_offsets.clear();
  uint8_t image[kBlockSize];
  BlockMakeReserved(image, reserved);
  ASSERT_EQ(BlockWrite(&file_, reserved, image, kBlockSize), kStatusOk);
  EXPECT_EQ(faults->written_offsets, (std::vector<uint32_t>{reserved}));
}

TEST_F(BlocksTest, AFileLongerThanItsHeaderSaysIsNotHandedOutTwice) {
  // A file whose header lost its reserved end: the used area continues at the file's length,
  // rounded up to a whole block.
  ASSERT_EQ(BlockAllocate(&file_), 2048u);
  file_.header.live.reserved_end = 0;
  ASSERT_EQ(BlockFileSetSize(&file_.disk, 40000), kStatusOk);
  EXPECT_EQ(BlockAllocate(&file_), 40960u);
  EXPECT_EQ(FileSize(path_), 40960 + 32768);
}

// A larger file grows by an eighth of its length at once, 32 blocks at the least and a megabyte at
// the most.
TEST_F(BlocksTest, ALargerFileGrowsByAnEighthOfItsLengthUpToAMegabyte) {
  struct Case {
    uint32_t length;     // the file's length when its reserved area is used up
    uint32_t extension;  // what the next allocation adds
  };
  for (const Case& c : {Case{200 * 1024, 32 * 1024}, Case{1 << 20, 128 * 1024},
                        Case{8 << 20, 1 << 20}, Case{40 << 20, 1 << 20}}) {
    SCOPED_TRACE(c.length);
    file_.header.live.reserved_end = 0;
    ASSERT_EQ(BlockFileSetSize(&file_.disk, c.length), kStatusOk);
    EXPECT_EQ(BlockAllocate(&file_), c.length);
    EXPECT_EQ(FileSize(path_), static_cast<int64_t>(c.length) + c.extension);
    EXPECT_EQ(file_.header.live.reserved_end, c.length + c.extension);
  }
}

TEST_F(BlocksTest, FreedBlocksComeBackLastFreedFirst) {
  const uint32_t a = ReserveOne();
  const uint32_t b = ReserveOne();
  const uint32_t c = ReserveOne();
  ASSERT_EQ(Free(a), kStatusOk);
  ASSERT_EQ(Free(b), kStatusOk);
  EXPECT_EQ(file_.header.live.free_head, b);
  // The freed block on disk: '*FRE', linked to the former head, the rest as it was.
  std::vector<uint8_t> freed = Disk(b);
  EXPECT_EQ(BlockTag(freed.data()), kTagFree);
  EXPECT_EQ(BlockAddress(freed.data()), b);
  EXPECT_EQ(LoadBE32(freed.data() + kBlockLinkOffset), a);
  EXPECT_EQ(LoadBE32(Disk(a).data() + kBlockLinkOffset), kNoBlock);
  // The head survives a reopen.
  Reopen();
  EXPECT_EQ(file_.header.live.free_head, b);
  EXPECT_EQ(BlockAllocate(&file_), b);
  EXPECT_EQ(BlockAllocate(&file_), a);
  EXPECT_EQ(file_.header.live.free_head, kNoBlock);
  EXPECT_EQ(BlockAllocate(&file_), c + kBlockSize);
}

TEST_F(BlocksTest, FreeingDropsTheCachedBlock) {
  const uint32_t a = ReserveOne();
  uint8_t* image = nullptr;
  ASSERT_EQ(CacheGetBlock(&file_, a, &image, nullptr), kStatusOk);
  image[200] = 0x99;
  ASSERT_EQ(CacheMarkChanged(image, 0), kStatusOk);
  ASSERT_EQ(BlockFree(&file_, a, image), kStatusOk);
  EXPECT_FALSE(CacheHasChanges(&file_));
  EXPECT_EQ(Disk(a)[200], 0x99);  // the freed block keeps the content it was given
  EXPECT_EQ(BlockTag(Disk(a).data()), kTagFree);
}

TEST_F(BlocksTest, AFailedWriteOfTheFreedBlockLeavesTheFreeListAlone) {
  const uint32_t a = ReserveOne();
  const uint32_t b = ReserveOne();
  ASSERT_EQ(Free(a), kStatusOk);
  std::vector<uint8_t> image = Disk(b);
  const std::vector<uint8_t> before = image;
  {
    FaultyFiles faults;
    faults->fail_write_at = 1;
    EXPECT_EQ(BlockFree(&file_, b, image.data()), kStatusDiskFull);
    EXPECT_EQ(faults->written_offsets.size(), 0u);
  }
  EXPECT_EQ(file_.header.live.free_head, a);
  EXPECT_EQ(image, before);  // the caller's image got its tag and link back
  EXPECT_EQ(BlockTag(Disk(b).data()), kTagReserved);
  Reopen();
  EXPECT_EQ(file_.header.live.free_head, a);
  EXPECT_EQ(BlockAllocate(&file_), a);
  EXPECT_NE(BlockAllocate(&file_), b);
}

int32_t FailingImageHook(StorageFile*, uint32_t) {
  return -5;
}

TEST_F(BlocksTest, AFailedBeforeImageLeavesTheBlockUnwrittenAndTheFreeListAlone) {
  const uint32_t a = ReserveOne();
  g_engine.before_image = FailingImageHook;
  EXPECT_EQ(Free(a), -5);
  g_engine.before_image = nullptr;
  EXPECT_EQ(file_.header.live.free_head, kNoBlock);
  EXPECT_EQ(BlockTag(Disk(a).data()), kTagReserved);
}

TEST_F(BlocksTest, FreeRefusesBlocksThatAreNotTheFilesToFree) {
  const uint32_t a = ReserveOne();
  std::vector<uint8_t> image = Disk(a);
  struct Case {
    uint32_t address;
    const char* why;
  };
  const Case cases[] = {
      {0, "block 0"},
      {a + 12, "not a block address"},
      {file_.header.live.used_end, "beyond the used area"},
  };
  for (const Case& c : cases) {
    SetBlockAddress(image.data(), c.address);
    EXPECT_EQ(BlockFree(&file_, c.address, image.data()), kStoreBadBlockRef) << c.why;
  }
  file_.header.live.free_head = 0;
  SetBlockAddress(image.data(), a);
  EXPECT_EQ(BlockFree(&file_, a, image.data()), kStoreBadBlockRef) << "a free-list head of 0";
  file_.header.live.free_head = kNoBlock;
}

TEST_F(BlocksTest, AFreeListHeadNamingABlockInUseIsNotFollowed) {
  const uint32_t a = ReserveOne();
  struct Case {
    uint32_t head;
    const char* why;
  };
  const Case cases[] = {
      {a, "a '*NUL' block"},
      {a + 100, "not a block address"},
      {0, "block 0"},
      {0x7FFFFC00u, "beyond the used area"},
  };
  for (const Case& c : cases) {
    file_.header.live.free_head = c.head;
    file_.last_error = kStatusOk;
    EXPECT_EQ(BlockAllocate(&file_), 0u) << c.why;
    EXPECT_EQ(file_.last_error, kStoreBadBlockRef) << c.why;
    EXPECT_EQ(file_.header.live.free_head, c.head) << c.why;
  }
  file_.header.live.free_head = kNoBlock;
}

TEST_F(BlocksTest, AFailedExtensionAllocatesNothing) {
  FaultyFiles faults;
  faults->fail_set_size_at = 1;
  EXPECT_EQ(BlockAllocate(&file_), 0u);
  EXPECT_EQ(file_.last_error, kStatusDiskFull);
  EXPECT_EQ(file_.header.live.used_end, 2048u);
  EXPECT_EQ(file_.header.live.reserved_end, 0u);
  EXPECT_EQ(BlockAllocate(&file_), 2048u);
}

TEST_F(BlocksTest, ReserveWritesAReservedBlockAndOnRequestTheHeader) {
  uint32_t a = 0;
  ASSERT_EQ(BlockReserve(&file_, true, false, &a), kStatusOk);
  std::vector<uint8_t> image = Disk(a);
  EXPECT_EQ(BlockTag(image.data()), kTagReserved);
  EXPECT_EQ(BlockAddress(image.data()), a);
  uint32_t b = 0;
  ASSERT_EQ(BlockReserve(&file_, false, true, &b), kStatusOk);
  EXPECT_EQ(b, a + kBlockSize);
  EXPECT_FALSE(file_.header_changed);
}

}  // namespace
}  // namespace korva
