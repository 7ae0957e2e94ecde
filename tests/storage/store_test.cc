// Creating, opening and closing storage files.
#include "storage/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/endian.h"
#include "platform/platform.h"
#include "storage_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using storage_test::PathSpec;

using storage_test::FileSize;
using storage_test::ReadWholeFile;

// Checks how storage files are created, opened and closed by comparing the bytes on disk and the
// fields of the opened object with fixed expectations. The tests build on each other's ground: the
// raw layout of a new block file comes first, then the full storage file with its directory, then
// opening, refusals and short reads. Failed opens must leave the disk file closed, and where the
// shared engine's cache user count is checked it must be back at zero. Each test works on paths
// from the fixture's folder.
class StoreTest : public storage_test::EngineTest {};

TEST_F(StoreTest, ANewBlockFileIsBlockZeroAndAnEmptyRootCluster) {
  struct Case {
    uint32_t flags;
    const char* tag;
  };
  const Case cases[] = {{0, "*CLU"}, {kStoreCreateForFiles, "*BJM"}};
  for (const Case& c : cases) {
    // The tag's second character tells the two files apart: "*CLU" gives "newC" and "*BJM" gives
    // "newB".
    const std::string path = dir_.Native(std::string("new") + c.tag[1]);
    ASSERT_EQ(StoreCreateBlockFile(PathSpec(path), 0, 0, c.flags), kStatusOk);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    ASSERT_EQ(bytes.size(), 2048u);
    std::vector<uint8_t> want(2048, 0);
    std::memcpy(want.data(), c.tag, 4);
    // Both groups must hold the same three values, so a change to one header group without the
    // other fails the whole-file comparison below.
    for (size_t group : {0x14u, 0x48u}) {
      StoreBE32(want.data() + group + 0x00, 1024);         // block size
      StoreBE32(want.data() + group + 0x04, 0xFFFFFFFFu);  // free list empty
      StoreBE32(want.data() + group + 0x08, 2048);         // end of the used area
    }
    // The second block starts at 1024 and carries its own address right after the tag.
    std::memcpy(want.data() + 1024, "*CHK", 4);
    StoreBE32(want.data() + 1028, 1024);
    EXPECT_EQ(bytes, want) << c.tag;
  }
}

TEST_F(StoreTest, StoreCreateReplacesAFileWithAStorageFileAndItsDirectory) {
  const std::string path = dir_.Native("store.bjm");
  // The junk is non-zero, so any of it surviving past offset 3072 would fail the zero check at the
  // end.
  std::vector<uint8_t> junk(5000, 0x5A);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(junk.data(), 1, junk.size(), f);
  std::fclose(f);

  ASSERT_EQ(StoreCreate(nullptr, PathSpec(path), 0, 0), kStatusOk);
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  // 34 blocks of 1024: block zero, the root cluster, the directory's root and 31 reserved ones.
  ASSERT_EQ(bytes.size(), 34816u);
  EXPECT_EQ(std::memcmp(bytes.data(), "*BJM", 4), 0);
  EXPECT_EQ(LoadBE32(bytes.data() + 0x18), 0xFFFFFFFFu);
  // The used area ends after three blocks (3 * 1024), while the next field holds the full file
  // size, so the reserved blocks lie between the two.
  EXPECT_EQ(LoadBE32(bytes.data() + 0x1C), 3072u);
  EXPECT_EQ(LoadBE32(bytes.data() + 0x20), 34816u);
  // The root cluster counts one index; slot 0 is the directory, converted.
  const uint8_t* cluster = bytes.data() + 1024;
  EXPECT_EQ(std::memcmp(cluster, "*CHK", 4), 0);
  EXPECT_EQ(LoadBE16(cluster + 0x94), 1);
  // Bytes 8 to 11 are the big-endian root address, 0x00000800 = 2048, where the directory's root
  // is checked next.
  const uint8_t slot0[16] = {0, 5, 0, 0, 0, 255, 0, 1, 0, 0, 0x08, 0x00, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(cluster + 0x96, slot0, 16), 0);
  // The directory's root: an empty leaf.
  const uint8_t* root = bytes.data() + 2048;
  EXPECT_EQ(std::memcmp(root, "*BRO", 4), 0);
  EXPECT_EQ(LoadBE32(root + 4), 2048u);
  EXPECT_EQ(LoadBE32(root + 8), 0xFFFFFFFFu);
  EXPECT_EQ(LoadBE32(root + 12), 0u);
  EXPECT_EQ(LoadBE16(root + 16), 0);
  // The 31 reserved blocks are zero.
  for (size_t i = 3072; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
}

TEST_F(StoreTest, OpenFindsTheDirectoryAndCloseWritesNothingNew) {
  const std::string path = dir_.Native("store.bjm");
  ASSERT_EQ(StoreCreate(nullptr, PathSpec(path), 0, 0), kStatusOk);
  const std::vector<uint8_t> created = ReadWholeFile(path);
  auto file = std::make_unique<StorageFile>();
  ASSERT_EQ(StoreOpen(file.get(), PathSpec(path), 0), kStatusOk);
  EXPECT_EQ(file->directory.desc.root, 2048u);
  EXPECT_EQ(file->directory.desc.key_type, 5);
  EXPECT_EQ(file->open_cursors, 1);
  EXPECT_EQ(file->write_mode, kWriteModeAll);
  EXPECT_NE(file->zero_buffer, nullptr);
  ASSERT_EQ(StoreClose(file.get()), kStatusOk);
  // An open and close without changes must leave the file identical byte for byte.
  EXPECT_EQ(ReadWholeFile(path), created);
  EXPECT_EQ(StoreLastError(), kStatusOk);
}

TEST_F(StoreTest, OpenRefusesWhatIsNotAStorageFile) {
  const std::string other = dir_.Native("other");
  std::vector<uint8_t> bytes(2048, 0);
  // The size is that of a valid new block file, so the wrong last letter of the tag has to cause
  // the refusal.
  std::memcpy(bytes.data(), "*CLX", 4);
  FILE* f = std::fopen(other.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  const std::string short_file = dir_.Native("short");
  f = std::fopen(short_file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // Here the tag is right but the file ends after it, with no room for a header.
  std::fwrite("*CLU", 1, 4, f);
  std::fclose(f);
  const std::string odd_size = dir_.Native("odd");
  ASSERT_EQ(StoreCreateBlockFile(PathSpec(odd_size), 0, 0, 0), kStatusOk);
  uint8_t size2048[4];
  StoreBE32(size2048, 2048);
  // Overwrites the block size in the first header group with 2048; the group at 0x48 still says
  // 1024.
  storage_test::WriteAt(odd_size, 0x14, size2048, 4);

  struct Case {
    std::string path;
    int32_t status;
  };
  const Case cases[] = {
      {other, kStoreNotStorageFile},
      {short_file, kStoreNotStorageFile},
      {odd_size, kStoreNotStorageFile},
      {dir_.Native("missing"), kStatusFileNotFound},
  };
  for (const Case& c : cases) {
    auto file = std::make_unique<StorageFile>();
    EXPECT_EQ(StoreOpen(file.get(), PathSpec(c.path), 0), c.status) << c.path;
    EXPECT_FALSE(BlockFileIsOpen(&file->disk)) << c.path;
    // The status must be readable both from the object that failed to open and from the global
    // last error.
    EXPECT_EQ(file->last_error, c.status) << c.path;
    EXPECT_EQ(StoreLastError(), c.status) << c.path;
  }
  // Four failed opens in a row must each give back their use of the shared cache.
  EXPECT_EQ(g_engine.cache.users, 0);
}

// A file too short for a header is no storage file; a storage file whose header read comes back
// short (the system gave fewer bytes than the file holds) is a failed read.
TEST_F(StoreTest, AHeaderReadCutShortIsAFailedReadNotAForeignFile) {
  const std::string path = dir_.Native("store");
  ASSERT_EQ(StoreCreate(nullptr, PathSpec(path), 0, 0), kStatusOk);
  for (const uint32_t moved : {0u, 4u, 100u}) {
    OsFaultResetIo();
    // Arms the first read, once, to return `moved` bytes without an error code; the file itself
    // stays whole, so the expected status differs from that of a short file.
    OsFaultArmIo(kOsIoRead, {1, false, 0, moved});
    auto file = std::make_unique<StorageFile>();
    EXPECT_EQ(StoreOpen(file.get(), PathSpec(path), 0), kStatusEndOfFile) << moved;
    EXPECT_FALSE(BlockFileIsOpen(&file->disk));
    OsFaultResetIo();
  }
  // With the fault gone the same file opens, so the failed attempts left it usable.
  auto file = std::make_unique<StorageFile>();
  ASSERT_EQ(StoreOpen(file.get(), PathSpec(path), 0), kStatusOk);
  EXPECT_EQ(StoreClose(file.get()), kStatusOk);
  EXPECT_EQ(g_engine.cache.users, 0);
}

TEST_F(StoreTest, APlainBlockFileOpensIndexZeroOnlyWhenAskedAndFailsCleanlyWithout) {
  const std::string path = dir_.Native("plain.clu");
  ASSERT_EQ(StoreCreateBlockFile(PathSpec(path), 0, 0, 0), kStatusOk);
  auto file = std::make_unique<StorageFile>();
  // A new block file's root cluster is empty, so opening index zero fails and the whole open is
  // undone.
  EXPECT_EQ(StoreOpenBlockFile(file.get(), PathSpec(path), 0), kIdxNotDefined);
  EXPECT_FALSE(BlockFileIsOpen(&file->disk));
  EXPECT_EQ(g_engine.cache.users, 0);

  // Reuses the object from the failed open, which must therefore be fit for another try.
  ASSERT_EQ(StoreOpenBlockFile(file.get(), PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
  ASSERT_EQ(IndexDefine(file.get(), nullptr, 0, 0, 0, 4, kNoData), kStatusOk);
  ASSERT_EQ(StoreCloseBlockFile(file.get()), kStatusOk);
  ASSERT_EQ(StoreOpenBlockFile(file.get(), PathSpec(path), kStoreDeferred), kStatusOk);
  // The new index's root took the first block past the old end of the used area, 2048.
  EXPECT_EQ(file->builtin_cursor.desc.root, 2048u);
  EXPECT_EQ(file->write_mode, kWriteModeDeferred);
  EXPECT_EQ(StoreCloseBlockFile(file.get()), kStatusOk);
  // A second close finds the file no longer open and is refused rather than repeated.
  EXPECT_EQ(StoreCloseBlockFile(file.get()), kStatusBadArgument);
}

}  // namespace
}  // namespace korva
