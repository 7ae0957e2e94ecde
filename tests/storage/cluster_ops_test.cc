// Clusters: owner data, index definitions in sparse slots and their enumeration, deleting one or
// all indexes, deleting clusters, flushing to disk, and the indexes of a stored file's cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/endian.h"
#include "storage/cluster.h"
#include "stored_fixture.h"

namespace korva {
namespace {

using storage_test::CheckLines;
using storage_test::ReadWholeFile;

// Every test begins with one open cluster: address_ locates it, cluster_ is its open context, and
// its owner data is the five bytes "owner". A test that closes cluster_ either opens it again or
// clears open_, because TearDown closes it whenever open_ is set.
class ClusterTest : public storage_test::StoredTest {
 protected:
  void SetUp() override {
    StoredTest::SetUp();
    ASSERT_EQ(Open(), kStatusOk);
    ASSERT_EQ(ClusterCreate(F(), "owner", 5, &address_), kStatusOk);
    ASSERT_EQ(ClusterOpen(F(), &cluster_, address_), kStatusOk);
  }
  void TearDown() override {
    // ClusterClose works through F(), so it has to run before the base class takes its own state
    // down.
    if (open_) ClusterClose(F(), &cluster_);
    StoredTest::TearDown();
  }

  // Takes the number from a StoreCheck run. The tests call it before and after a deletion and
  // compare the two, so what was free beforehand doesn't matter.
  int32_t FreeCount() {
    StoreCheckResult result{};
    StoreCheck(F(), &result, nullptr, nullptr);
    return result.free_blocks;
  }

  uint32_t address_ = 0;
  ClusterContext cluster_{};
};

TEST_F(ClusterTest, IndexThreeOfAFreshClusterIsTheOnlyOneEnumerated) {
  // The last four arguments are the flags, key type 2, key length 4 and data length 8, as the
  // descriptor read back below confirms. With slots 0 to 2 empty, the count is 1 although the slot
  // number is 3, so the count can't serve as a bound on slots.
  ASSERT_EQ(IndexDefine(F(), &cluster_, 3, kIndexDuplicates, 2, 4, 8), kStatusOk);
  EXPECT_EQ(ClusterIndexCount(F(), &cluster_), 1);
  IndexDescriptor d{};
  for (int32_t slot : {0, 1, 2, 4}) {
    EXPECT_EQ(ClusterGetIndex(F(), &cluster_, slot, &d), kIdxNotDefined) << slot;
  }
  // A slot number past the table is a different error from an empty slot within it.
  EXPECT_EQ(ClusterGetIndex(F(), &cluster_, 24, &d), kStatusOutOfRange);
  ASSERT_EQ(ClusterGetIndex(F(), &cluster_, 3, &d), kStatusOk);
  EXPECT_EQ(d.key_type, 2);
  EXPECT_EQ(d.key_length, 4);
  EXPECT_EQ(d.data_length, 8);
  // An index without entries already has its root node, hence height 1 with count 0.
  EXPECT_EQ(d.height, 1);
  EXPECT_EQ(d.count, 0u);
  // The enumeration below is given the cluster's address and not cluster_, so the new definition
  // is flushed first.
  ASSERT_EQ(ClusterFlush(F(), &cluster_, 0), kStatusOk);

  ClusterIndexIter iter;
  EXPECT_EQ(ClusterFirstIndex(F(), &iter, address_), 1);
  EXPECT_EQ(ClusterNextIndex(F(), &iter), 4);  // slot 3, 1-based
  EXPECT_EQ(iter.slot, 3);
  EXPECT_EQ(iter.current.root, d.root);
  EXPECT_EQ(ClusterNextIndex(F(), &iter), kClusterNoMoreIndexes);
  ClusterEndIndexes(F(), &iter);

  // Defining the slot again changes nothing.
  EXPECT_EQ(IndexDefine(F(), &cluster_, 3, 0, 0, 8, kNoData), kIdxSlotInUse);
  EXPECT_EQ(ClusterIndexCount(F(), &cluster_), 1);
  IndexDescriptor again{};
  ASSERT_EQ(ClusterGetIndex(F(), &cluster_, 3, &again), kStatusOk);
  // Both descriptors start zeroed, so comparing raw bytes covers every field, including the root.
  // The refused call asked for an 8-byte key and no data, and none of that may show.
  EXPECT_EQ(std::memcmp(&again, &d, sizeof d), 0);
}

TEST_F(ClusterTest, DeletingEveryIndexFreesTheirTreesAndCountsZero) {
  ASSERT_EQ(IndexDefine(F(), &cluster_, 0, 0, 0, 8, kNoData), kStatusOk);
  ASSERT_EQ(IndexDefine(F(), &cluster_, 5, kIndexOrdinals, 2, 4, kNoData), kStatusOk);
  // Enough entries for index 5 to grow below its root.
  IndexCursor cursor{};
  ASSERT_EQ(IndexOpen(F(), &cluster_, &cursor, 5, 0), kStatusOk);
  // Storing the high byte first makes byte order agree with numeric order: 255 is 00 00 00 FF and
  // 256 is 00 00 01 00.
  for (uint32_t i = 0; i < 300; ++i) {
    uint8_t key[4];
    StoreBE32(key, i);
    IndexEntry e;
    IdxMakeKey(&cursor, &e, key, i);
    ASSERT_EQ(IdxInsert(&cursor, &e), kStatusOk);
  }
  // An open cursor blocks deletion of its index, so the cursor is closed before the real deletion.
  EXPECT_EQ(IndexDelete(F(), &cluster_, 5, nullptr, nullptr), kStoreIndexInUse);
  ASSERT_EQ(IndexClose(&cursor, 0), kStatusOk);
  IndexDescriptor d{};
  ASSERT_EQ(ClusterGetIndex(F(), &cluster_, 5, &d), kStatusOk);
  // The free block arithmetic below relies on the tree having at least one node under its root.
  ASSERT_GT(d.height, 1);
  const int32_t free_before = FreeCount();
  // Slot -1 stands for every index of the cluster.
  ASSERT_EQ(IndexDelete(F(), &cluster_, -1, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(ClusterIndexCount(F(), &cluster_), 0);
  EXPECT_EQ(ClusterGetIndex(F(), &cluster_, 0, &d), kIdxNotDefined);
  EXPECT_EQ(ClusterGetIndex(F(), &cluster_, 5, &d), kIdxNotDefined);
  // At least three blocks come back: the root of index 0, the root of index 5 and one or more
  // nodes below it. The exact number depends on how the tree split, hence a lower bound.
  EXPECT_GE(FreeCount(), free_before + 3);
  EXPECT_EQ(IndexDelete(F(), &cluster_, 5, nullptr, nullptr), kIdxNotDefined);
}

TEST_F(ClusterTest, OwnerDataGoesInAndOutByContextOrByAddress) {
  char out[200];
  // The filler makes a read that reports 5 but copies nothing fail the comparison.
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(ClusterReadOwnerData(F(), &cluster_, 0, out, 5), 5);
  EXPECT_EQ(std::memcmp(out, "owner", 5), 0);
  // A zero length is an error, not an empty read.
  EXPECT_EQ(ClusterReadOwnerData(F(), &cluster_, 0, out, 0), kStatusBadArgument);
  char data[200];
  for (int i = 0; i < 200; ++i) data[i] = static_cast<char>('a' + i % 26);
  // With a null context the address selects the cluster. Owner data holds 128 bytes, so of the 200
  // offered the first 128 are stored and the return value tells how many.
  EXPECT_EQ(ClusterWriteOwnerData(F(), nullptr, address_, data, 200), 128);
  // The open context learnt it too, and so does a reader by address.
  EXPECT_EQ(ClusterReadOwnerData(F(), &cluster_, 0, out, 200), 128);
  EXPECT_EQ(std::memcmp(out, data, 128), 0);
  // With the context closed and the buffer cleared, the next read can't be satisfied by either of
  // them.
  ASSERT_EQ(ClusterClose(F(), &cluster_), kStatusOk);
  std::memset(out, 0, sizeof out);
  EXPECT_EQ(ClusterReadOwnerData(F(), nullptr, address_, out, 128), 128);
  EXPECT_EQ(std::memcmp(out, data, 128), 0);
  ASSERT_EQ(ClusterOpen(F(), &cluster_, address_), kStatusOk);
}

TEST_F(ClusterTest, ClustersAreDeletedIntoTheFreeListButNeverTheRootOrAnOpenOne) {
  EXPECT_EQ(ClusterDelete(F(), kRootClusterAddress, nullptr, nullptr), kIdxNotDefined);
  EXPECT_EQ(ClusterDelete(F(), address_, nullptr, nullptr), kStatusSharingViolation);
  // The index gives the cluster a second block, its root node, which the deletion must free as
  // well.
  ASSERT_EQ(IndexDefine(F(), &cluster_, 2, 0, 0, 8, kNoData), kStatusOk);
  ASSERT_EQ(ClusterClose(F(), &cluster_), kStatusOk);
  open_ = true;
  const int32_t free_before = FreeCount();
  ASSERT_EQ(ClusterDelete(F(), address_, nullptr, nullptr), kStatusOk);
  EXPECT_EQ(FreeCount(), free_before + 2);  // the cluster and its index's root
  ClusterContext gone;
  // The address still lies within the file, but the freed block no longer carries a cluster's tag.
  EXPECT_EQ(ClusterLoad(F(), &gone, address_), kIdxWrongTag);
  // A new cluster replaces the deleted one so that TearDown has an open context to close.
  ASSERT_EQ(ClusterCreate(F(), nullptr, 0, &address_), kStatusOk);
  ASSERT_EQ(ClusterOpen(F(), &cluster_, address_), kStatusOk);
}

TEST_F(ClusterTest, AFlushToDiskLeavesTheHeaderOnTheDisk) {
  ASSERT_EQ(IndexDefine(F(), &cluster_, 1, 0, 0, 8, kNoData), kStatusOk);
  ASSERT_EQ(ClusterWriteOwnerData(F(), &cluster_, 0, "flushed", 7), 7);
  ASSERT_EQ(ClusterFlush(F(), &cluster_, kClusterFlushToDisk), kStatusOk);
  EXPECT_EQ(StoreHasChanges(F()), 0);
  // Reading the file by its path goes round the open store, so only what reached the disk can
  // pass. address_ serves directly as a byte offset into it.
  const storage_test::Bytes bytes = ReadWholeFile(path_);
  const uint8_t* c = bytes.data() + address_;
  EXPECT_EQ(std::memcmp(c, "*CHK", 4), 0);
  EXPECT_EQ(std::memcmp(c + kClusterOwnerOffset, "flushed", 7), 0);
  EXPECT_EQ(LoadBE16(c + kClusterCountOffset), 1u);
}

TEST_F(ClusterTest, AStoredFileCarriesIndexesOfItsOwn) {
  // An open cluster can't be deleted, so the fixture's own is closed first.
  ASSERT_EQ(ClusterClose(F(), &cluster_), kStatusOk);
  ASSERT_EQ(ClusterDelete(F(), address_, nullptr, nullptr), kStatusOk);
  open_ = true;
  ASSERT_EQ(StoreCreateHeaderFile(F(), "table", FourCharCode("TABL")), kStatusOk);
  EXPECT_EQ(StoreOpenFile(F(), "table", 0), nullptr);
  // Without a handle to ask, a null argument gives the error of the open that just failed.
  EXPECT_EQ(StoreFileError(nullptr), kStoreBadBlockRef);
  StoredFile* h = StoreOpenFileInfo(F(), "table", 0);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(StoreFileError(h), kStatusOk);
  ASSERT_EQ(IndexDefineOnFile(h, 0, 0, 4, 20, kNoData), kStatusOk);
  IndexCursor cursor{};
  ASSERT_EQ(IndexOpenOnFile(h, &cursor, 0, 0), kStatusOk);
  // The keys go in unsorted so that reading "apple" first, after the reopening below, shows the
  // index orders them.
  for (const char* key : {"pear", "apple", "fig"}) {
    IndexEntry e;
    IdxMakeKey(&cursor, &e, key, 1);
    ASSERT_EQ(IdxInsert(&cursor, &e), kStatusOk);
  }
  EXPECT_EQ(IndexGetCount(&cursor), 3);
  IndexDescriptor d{};
  ASSERT_EQ(IndexGetDescriptor(&cursor, &d), kStatusOk);
  EXPECT_EQ(d.count, 3u);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);  // closes the cursor with its cluster
  EXPECT_EQ(IndexGetDescriptor(&cursor, &d), kIdxNotDefined);
  EXPECT_EQ(CheckLines(F()), "");
  ASSERT_EQ(Close(), kStatusOk);
  ASSERT_EQ(Open(), kStatusOk);
  h = StoreOpenFileInfo(F(), "table", kFAOpenRead);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(IndexOpenOnFile(h, &cursor, 0, 0), kStatusOk);
  IndexEntry e;
  ASSERT_EQ(IdxNext(&cursor, &e), kStatusOk);
  // Twenty bytes for the longest key and one more, left zero, to end the string.
  char key[21] = {};
  IdxGetKey(&cursor, &e, key, 20);
  EXPECT_STREQ(key, "apple");
  // The handle was opened for reading only, so entries can be read but no index defined.
  EXPECT_EQ(IndexDefineOnFile(h, 1, 0, 0, 4, kNoData), kStatusAccessDenied);
  ASSERT_EQ(StoreCloseFile(h), kStatusOk);
  // A failed info open still gives a handle to close (open-mode bits other than reading and
  // writing mean nothing to it).
  h = StoreOpenFileInfo(F(), "nothing", kFAOpenInMemory | kFACreateAppend | kFACreateOpen);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(StoreFileError(h), kStatusFileNotFound);
  EXPECT_EQ(StoreCloseFile(h), kStatusOk);
  // Deleting it frees its index with it.
  ASSERT_EQ(StoreDeleteFile(F(), "table"), kStatusOk);
  EXPECT_EQ(CheckLines(F()), "");
  // cluster_ was closed at the start and not opened again, so TearDown must not close it.
  open_ = false;
  ASSERT_EQ(Close(), kStatusOk);
}

}  // namespace
}  // namespace korva
