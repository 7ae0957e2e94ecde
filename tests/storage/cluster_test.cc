// Clusters: creating, loading, index definitions and their slots, cursors.
#include "storage/cluster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/endian.h"
#include "storage/blocks.h"
#include "storage/cache.h"
#include "storage_fixture.h"

namespace korva {
namespace {

using storage_test::PathSpec;

// Each test gets a newly created block file, opened in file_ without a built-in cursor. Tests look
// at a cluster through its context, through the cache or, with Disk, in the file itself, and the
// differences between these views are what several of them check.
class ClusterTest : public storage_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path_ = dir_.Native("cluster.blk");
    ASSERT_EQ(StoreCreateBlockFile(PathSpec(path_), 0, 0, 0), kStatusOk);
    ASSERT_EQ(StoreOpenBlockFile(file_.get(), PathSpec(path_), kStoreNoBuiltinCursor), kStatusOk);
  }
  void TearDown() override {
    // The block file is closed only if still open, so a test may close it itself.
    if (BlockFileIsOpen(&file_->disk)) StoreCloseBlockFile(file_.get());
    EngineTest::TearDown();
  }
  // Reads from the file and not through the cache, so a change that is still only in memory
  // doesn't show. A failed read marks the test as failed but still returns a full-sized buffer.
  std::vector<uint8_t> Disk(uint32_t address) {
    std::vector<uint8_t> bytes(kBlockSize);
    EXPECT_EQ(BlockFileReadAt(&file_->disk, address, bytes.data(), kBlockSize), kStatusOk);
    return bytes;
  }

  std::string path_;
  std::unique_ptr<StorageFile> file_ = std::make_unique<StorageFile>();
};

TEST_F(ClusterTest, ANewClusterHoldsItsOwnerDataAndNoIndexes) {
  uint8_t owner[kClusterOwnerSize];
  // The values run from 200 down to 73 over 128 bytes, so none is zero and owner data can't be
  // mistaken for the zero fill after it.
  for (size_t i = 0; i < sizeof owner; ++i) owner[i] = static_cast<uint8_t>(200 - i);
  uint32_t address = 0;
  ASSERT_EQ(ClusterCreate(file_.get(), owner, 54, &address), kStatusOk);
  EXPECT_EQ(address, kFirstFreeAddress);
  std::vector<uint8_t> block = Disk(address);  // written directly
  EXPECT_EQ(BlockTag(block.data()), kTagCluster);
  EXPECT_EQ(BlockAddress(block.data()), address);
  EXPECT_EQ(std::memcmp(block.data() + kClusterOwnerOffset, owner, 54), 0);
  // Only 54 bytes were given; everything after them up to the end of the block must be zero, so no
  // leftover memory reaches the disk.
  for (size_t i = kClusterOwnerOffset + 54; i < kBlockSize; ++i) ASSERT_EQ(block[i], 0) << i;
  ClusterContext cluster;
  ASSERT_EQ(ClusterLoad(file_.get(), &cluster, address), kStatusOk);
  EXPECT_EQ(cluster.header.index_count, 0);
  EXPECT_EQ(std::memcmp(cluster.header.owner_data, owner, 54), 0);
  EXPECT_EQ(ListHead(&file_->clusters), &file_->root_cluster.link);  // a load joins no list

  // Creation refuses owner data longer than 128 bytes instead of cutting it short.
  EXPECT_EQ(ClusterCreate(file_.get(), owner, 129, &address), kStatusOutOfRange);
  EXPECT_EQ(ClusterCreate(file_.get(), owner, 128, &address), kStatusOk);
  EXPECT_EQ(ClusterLoad(file_.get(), &cluster, 0x100), kIdxBadAddress);
  uint32_t reserved = 0;
  // A reserved block has a usable address but no cluster tag, so the load fails on the tag, where
  // 0x100 above failed on the address.
  ASSERT_EQ(BlockReserve(file_.get(), true, true, &reserved), kStatusOk);
  EXPECT_EQ(ClusterLoad(file_.get(), &cluster, reserved), kIdxWrongTag);
}

TEST_F(ClusterTest, AnIndexDefinedOutOfOrderLiesUnconvertedBeyondTheCount) {
  uint32_t address = 0;
  ASSERT_EQ(ClusterCreate(file_.get(), nullptr, 0, &address), kStatusOk);
  ClusterContext cluster;
  ASSERT_EQ(ClusterOpen(file_.get(), &cluster, address), kStatusOk);
  // The first index goes into slot 3, so the count becomes 1 while the only used slot lies at a
  // position beyond it. Key type 8, key length 6 and data length 12 are all different so that
  // swapped fields would show.
  ASSERT_EQ(IndexDefine(file_.get(), &cluster, 3, kIndexDuplicates, 8, 6, 12), kStatusOk);
  EXPECT_EQ(cluster.header.index_count, 1);
  IndexDescriptor d{};
  for (int slot : {0, 1, 2, 4}) {
    EXPECT_EQ(ClusterGetIndex(file_.get(), &cluster, slot, &d), kIdxNotDefined) << slot;
  }
  ASSERT_EQ(ClusterGetIndex(file_.get(), &cluster, 3, &d), kStatusOk);
  // Kept for comparison with the slot's bytes on disk and with the header loaded after reopening.
  const uint32_t root = d.root;
  EXPECT_EQ(d.height, 1);
  EXPECT_EQ(d.key_type, 8);
  EXPECT_EQ(ClusterGetIndex(file_.get(), &cluster, 24, &d), kStatusOutOfRange);
  // Defining the slot again changes nothing.
  EXPECT_EQ(IndexDefine(file_.get(), &cluster, 3, 0, 0, 4, kNoData), kIdxSlotInUse);
  EXPECT_EQ(cluster.header.index_count, 1);
  ASSERT_EQ(ClusterClose(file_.get(), &cluster), kStatusOk);

  std::vector<uint8_t> block = Disk(address);
  // The count is big-endian, 00 01, unlike the fields of slot 3 read below.
  EXPECT_EQ(LoadBE16(block.data() + kClusterCountOffset), 1);
  const uint8_t* slot3 = block.data() + kClusterSlotsOffset + 3 * kDescriptorSize;
  EXPECT_EQ(slot3[0], 6);
  EXPECT_EQ(slot3[1], 8);
  EXPECT_EQ(slot3[2], kIndexDuplicates);
  // This slot's multi-byte fields are little-endian: the data length 12 lies as 0C 00, followed by
  // the height at offset 6 and the root address at offset 8.
  EXPECT_EQ(LoadLE16(slot3 + 4), 12);
  EXPECT_EQ(LoadLE16(slot3 + 6), 1);
  EXPECT_EQ(LoadLE32(slot3 + 8), root);
  // The slots before the defined one stay all zero on disk.
  for (size_t i = 0; i < 3 * kDescriptorSize; ++i) {
    ASSERT_EQ(block[kClusterSlotsOffset + i], 0) << i;
  }
  // The root node of the new index.
  std::vector<uint8_t> node = Disk(root);
  EXPECT_EQ(BlockTag(node.data()), kTagRoot);
  // An empty root has no left child and no bytes used by entries.
  EXPECT_EQ(LoadBE32(node.data() + kNodeLeftChildOffset), kNoBlock);
  EXPECT_EQ(LoadBE16(node.data() + kNodeUsedOffset), 0);
  // Read back from disk.
  ASSERT_EQ(StoreCloseBlockFile(file_.get()), kStatusOk);
  // After reopening, the descriptor can only come from the disk, so this shows that loading also
  // brings in a slot beyond the count.
  ASSERT_EQ(StoreOpenBlockFile(file_.get(), PathSpec(path_), kStoreNoBuiltinCursor), kStatusOk);
  ASSERT_EQ(ClusterLoad(file_.get(), &cluster, address), kStatusOk);
  EXPECT_EQ(cluster.header.slots[3].root, root);
  EXPECT_EQ(cluster.header.slots[3].data_length, 12);
}

TEST_F(ClusterTest, DeletingEveryIndexEmptiesTheSlots) {
  // A null cluster means the file's root cluster, whose header shows both definitions.
  ASSERT_EQ(IndexDefine(file_.get(), nullptr, 0, 0, 0, 4, kNoData), kStatusOk);
  ASSERT_EQ(IndexDefine(file_.get(), nullptr, 5, 0, 5, 0, kNoData), kStatusOk);
  EXPECT_EQ(file_->root_cluster.header.index_count, 2);
  // Slot -1 deletes all indexes, whichever slots they occupy, here 0 and 5 with a gap between.
  ASSERT_EQ(IndexDelete(file_.get(), nullptr, -1, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(file_->root_cluster.header.index_count, 0);
  IndexDescriptor d{};
  EXPECT_EQ(ClusterGetIndex(file_.get(), nullptr, 0, &d), kIdxNotDefined);
  EXPECT_EQ(ClusterGetIndex(file_.get(), nullptr, 5, &d), kIdxNotDefined);
  // Both roots went to the free list.
  EXPECT_NE(file_->header.live.free_head, kNoBlock);
  EXPECT_EQ(IndexDelete(file_.get(), nullptr, 24, nullptr, nullptr), kStatusOutOfRange);
}

TEST_F(ClusterTest, AnOpenCursorHoldsTheWorkingDescriptorUntilItIsSaved) {
  ASSERT_EQ(IndexDefine(file_.get(), nullptr, 2, kIndexOrdinals, 0, 4, kNoData), kStatusOk);
  IndexCursor cursor{};
  ASSERT_EQ(IndexOpen(file_.get(), nullptr, &cursor, 2, kIndexWriteThrough), kStatusOk);
  // The working flags join those the index was defined with and those given when opening.
  EXPECT_EQ(cursor.desc.work_flags, kIndexOrdinals | kIndexWriteThrough);
  EXPECT_EQ(file_->open_cursors, 1);
  EXPECT_EQ(ListHead(&file_->root_cluster.cursors), &cursor.link);
  cursor.desc.count = 41;  // as a change not yet saved
  // The count is changed by hand, so the state bit has to be set by hand too, to mark the
  // descriptor as needing a save.
  cursor.state |= kCursorDescriptorChanged;
  IndexDescriptor d{};
  ASSERT_EQ(ClusterGetIndex(file_.get(), nullptr, 2, &d), kStatusOk);
  // For an index with an open cursor, the descriptor comes from that cursor: 41 here, while the
  // header's slot still holds 0 until IndexSave copies it over.
  EXPECT_EQ(d.count, 41u);
  EXPECT_EQ(file_->root_cluster.header.slots[2].count, 0u);
  ASSERT_EQ(IndexSave(&cursor, kIndexSaveWriteThrough), kStatusOk);
  EXPECT_EQ(file_->root_cluster.header.slots[2].count, 41u);
  EXPECT_EQ(file_->root_cluster.header.slots[2].work_flags, kIndexOrdinals | kIndexWriteThrough);
  std::vector<uint8_t> block = Disk(kRootClusterAddress);  // written through
  // The count lies at offset 12 of the descriptor. Slot 2 is beyond the count of one index, so it
  // is little-endian: 29 00 00 00 for 41.
  EXPECT_EQ(LoadLE32(block.data() + kClusterSlotsOffset + 2 * kDescriptorSize + 12), 41u);
  ASSERT_EQ(IndexClose(&cursor, 0), kStatusOk);
  EXPECT_EQ(file_->open_cursors, 0);
  EXPECT_EQ(ListHead(&file_->root_cluster.cursors), nullptr);
  // A closed cursor no longer refers to an index, so both asking for its count and closing it
  // again are refused.
  EXPECT_EQ(IndexGetCount(&cursor), kIdxNotDefined);
  EXPECT_EQ(IndexClose(&cursor, 0), kIdxNotDefined);
}

// Each write of the header puts the whole encoding of the header as it stands into its block,
// whatever changed it since the last write (a cursor's descriptor, the count, owner data written
// into the header directly as a stored file does, a rollback's reload) and whatever the block held
// meanwhile (another context of the cluster writing its header, bytes written underneath).
TEST_F(ClusterTest, EveryHeaderWriteLeavesTheFullEncodingOfTheHeaderInItsBlock) {
  ClusterContext* root = &file_->root_cluster;
  // Encodes the given header afresh and compares it with the block as the cache holds it, since
  // these writes pass no write-through flag. On a mismatch it names the first differing byte.
  auto BlockHoldsEncoding = [&](const ClusterHeader& header) -> ::testing::AssertionResult {
    uint8_t expected[kClusterHeaderSize];
    ClusterHeaderEncode(header, expected);
    uint8_t cached[kClusterHeaderSize];
    if (CacheReadPart(file_.get(), kRootClusterAddress, cached, sizeof cached) != kStatusOk) {
      return ::testing::AssertionFailure() << "the block cannot be read";
    }
    for (size_t i = 0; i < sizeof cached; ++i) {
      if (cached[i] != expected[i]) {
        return ::testing::AssertionFailure() << "byte " << i << " differs";
      }
    }
    return ::testing::AssertionSuccess();
  };
  IndexCursor cursor{};
  // The steps run in order on one file and build on each other: the cursor opened on slot 3 stays
  // open until the last step, and each header write meets the block the previous step left.
  const struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"an index defined",
       [&] { ASSERT_EQ(IndexDefine(file_.get(), nullptr, 0, 0, 0, 4, kNoData), kStatusOk); }},
      {"one defined beyond the count",
       [&] { ASSERT_EQ(IndexDefine(file_.get(), nullptr, 3, 0, 0, 4, kNoData), kStatusOk); }},
      {"entries inserted and the descriptor saved",
       [&] {
         ASSERT_EQ(IndexOpen(file_.get(), nullptr, &cursor, 3, 0), kStatusOk);
         for (uint32_t k = 0; k < 300; ++k) {
           IndexEntry e{};
           IdxMakeKey(&cursor, &e, &k, k);
           ASSERT_EQ(IdxInsert(&cursor, &e), kStatusOk);
         }
         ASSERT_EQ(IndexSave(&cursor, 0), kStatusOk);
       }},
      {"owner data written into the header",
       [&] {
         // This changes the header in memory without any call that could note the change, so the
         // write itself has to pick it up.
         std::memset(root->header.owner_data, 0x5C, 40);
         ASSERT_EQ(ClusterWriteHeader(root, 0), kStatusOk);
       }},
      {"bytes written underneath",
       [&] {
         uint8_t junk[kClusterHeaderSize];
         std::memset(junk, 0xA7, sizeof junk);
         // With the right tag and address the junk still passes for this cluster's block; all the
         // rest is wrong.
         SetBlockTag(junk, kTagCluster);
         SetBlockAddress(junk, kRootClusterAddress);
         ASSERT_EQ(CacheWritePart(file_.get(), kRootClusterAddress, junk, sizeof junk, 0),
                   kStatusOk);
         // Only one descriptor changes, yet the write must replace all the junk. Writing just the
         // changed slot would leave A7 bytes elsewhere.
         root->header.slots[3].count += 1;  // a descriptor change to write with it
         ASSERT_EQ(ClusterWriteHeader(root, 0), kStatusOk);
       }},
      {"another context's header written",
       [&] {
         // A context whose memory held something else before: the load sets all it needs.
         ClusterContext other;
         std::memset(static_cast<void*>(&other), 0xEE, sizeof other);
         ASSERT_EQ(ClusterLoad(file_.get(), &other, kRootClusterAddress), kStatusOk);
         other.header.index_count = 7;
         std::memset(other.header.owner_data, 0x11, kClusterOwnerSize);
         ASSERT_EQ(ClusterWriteHeader(&other, 0), kStatusOk);
         EXPECT_TRUE(BlockHoldsEncoding(other.header));
         // The root context's header hasn't changed since its own last write, but the block now
         // holds the other context's count of 7 and owner data. Skipping the write as unnecessary
         // would leave those in place.
         ASSERT_EQ(ClusterWriteHeader(root, 0), kStatusOk);
       }},
      {"the header read again", [&] {
         ClusterContext loaded;
         ASSERT_EQ(ClusterLoad(file_.get(), &loaded, kRootClusterAddress), kStatusOk);
         // The whole header is replaced at once, as a reload does, and the height is then altered
         // so that it also differs from what the block holds.
         root->header = loaded.header;
         root->header.slots[0].height = 9;
         ASSERT_EQ(ClusterWriteHeader(root, 0), kStatusOk);
       }},
      {"an index deleted", [&] {
         // The cursor is on slot 3 and the deletion is of slot 0; closing it here also leaves no
         // cursor open when the file is closed.
         ASSERT_EQ(IndexClose(&cursor, 0), kStatusOk);
         ASSERT_EQ(IndexDelete(file_.get(), nullptr, 0, nullptr, nullptr), kStatusOk);
         ASSERT_EQ(ClusterWriteHeader(root, 0), kStatusOk);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // A failed ASSERT inside a step returns only from that step's lambda, so the loop has to stop
    // the test itself before later steps build on a broken state.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(BlockHoldsEncoding(root->header));
  }
}

}  // namespace
}  // namespace korva
