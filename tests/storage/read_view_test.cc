// Storage files read their blocks through a read view of the platform layer where the default
// file methods serve them; journals and files under a test's methods do not.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "korva/status.h"
#include "platform/platform.h"
#include "storage/btree.h"
#include "storage/engine.h"
#include "storage/journal.h"
#include "storage_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using storage_test::FaultyFiles;
using storage_test::IndexedFile;
using storage_test::PathSpec;

constexpr uint32_t kKeys = 20000;

std::array<uint8_t, 16> KeyOf(uint32_t i) {
  std::array<uint8_t, 16> k{};
  const uint32_t mixed = i * 2654435761u;
  std::memcpy(k.data(), &mixed, 4);
  std::memcpy(k.data() + 4, &i, 4);
  return k;
}

OsFileViewInfo ViewOf(StorageFile* file) {
  OsFileViewInfo info;
  OsFileGetViewInfo(&file->disk.handle.file, &info);
  return info;
}

class ReadViewTest : public storage_test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path_ = dir_.Native("view.kst");
    IndexedFile built;
    ASSERT_EQ(built.Create(path_, 0, 0, 16, 0), kStatusOk);
    IndexEntry entry{};
    for (uint32_t i = 0; i < kKeys; ++i) {
      IdxMakeKey(&built.cursor, &entry, KeyOf(i).data(), i);
      ASSERT_EQ(IdxInsert(&built.cursor, &entry), kStatusOk);
    }
    IndexClose(&built.cursor, 0);
    ASSERT_EQ(built.Close(), kStatusOk);
    // Enough blocks for many chunks of the view, far more than the cache holds.
    ASSERT_GT(storage_test::FileSize(path_), 6 * 64 * 1024);
  }
  void TearDown() override {
    if (open_) {
      IndexClose(&cursor_, 0);
      StoreCloseBlockFile(file_.get());
    }
    EngineTest::TearDown();
  }
  void Open(uint32_t flags) {
    ASSERT_EQ(StoreOpenBlockFile(file_.get(), PathSpec(path_), kStoreNoBuiltinCursor | flags),
              kStatusOk);
    open_ = true;
    ASSERT_EQ(IndexOpen(file_.get(), nullptr, &cursor_, 1, 0), kStatusOk);
  }
  // Looks every key up, twice over; every value must be the key's own.
  void LookUpAll() {
    IndexEntry entry{};
    for (int pass = 0; pass < 2; ++pass) {
      for (uint32_t i = 0; i < kKeys; ++i) {
        IdxMakeKey(&cursor_, &entry, KeyOf(i).data(), 0);
        ASSERT_EQ(IdxFind(&cursor_, &entry), kStatusOk) << i;
        ASSERT_EQ(IdxGetValue(&entry), i);
      }
    }
  }
  std::string path_;
  std::unique_ptr<StorageFile> file_ = std::make_unique<StorageFile>();
  IndexCursor cursor_{};
  bool open_ = false;
};

TEST_F(ReadViewTest, AStorageFileReadsMostBlocksThroughItsView) {
  Open(0);
  const OsFileViewInfo opened = ViewOf(file_.get());
  ASSERT_TRUE(opened.has_view);
  EXPECT_EQ(opened.known_length, storage_test::FileSize(path_));
  const long reads_before = OsFaultIoCount(kOsIoRead);
  LookUpAll();
  const long reads = OsFaultIoCount(kOsIoRead) - reads_before;
  const long system_reads = ViewOf(file_.get()).system_reads - opened.system_reads;
  // The cache misses: every one a read the seam sees, few of them passed to the system (one per
  // chunk touched first, reads past the view).
  ASSERT_GT(reads, 1000);
  EXPECT_LT(system_reads * 10, reads) << system_reads << " of " << reads;
}

TEST_F(ReadViewTest, AJournaledOpenMapsTheStorageFileButNotItsJournal) {
  Open(kStoreJournal);
  ASSERT_EQ(g_engine.journal.file, file_.get());
  EXPECT_TRUE(ViewOf(file_.get()).has_view);
  EXPECT_TRUE(BlockFileIsOpen(&g_engine.journal.disk));
  EXPECT_EQ(g_engine.journal.disk.handle.file.view, nullptr);
  LookUpAll();
}

// A test's methods stand between the engine and file access: the engine asks for no view.
TEST_F(ReadViewTest, FilesUnderOtherMethodsGetNoView) {
  FaultyFiles faults;
  Open(0);
  EXPECT_FALSE(ViewOf(file_.get()).has_view);
  EXPECT_EQ(file_->disk.handle.file.view, nullptr);
  LookUpAll();
  EXPECT_GT(faults->reads, 1000);
}

}  // namespace
}  // namespace korva
