// The store interface's stored-file path with real stored files, and the locations that hold
// storage files: names, handles, last errors, copies in and out, and the location operations.
#include "storage/storeif_stored.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "storage/storeif_location.h"
#include "stored_fixture.h"

namespace korva {
namespace {

using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Pattern;
using storage_test::ReadWholeFile;

// The struct starts zeroed and strncpy stops one byte short of the field, so the name keeps its
// NUL even when the text is cut. The text goes in unparsed: separators stay in the name and the
// folder stays empty.
FAFileSpec Leaf(const char* name) {
  FAFileSpec spec{};
  std::strncpy(spec.name, name, sizeof spec.name - 1);
  return spec;
}

FAFileSpec SpecOfPath(const std::string& path) {
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  return spec;
}

// Returns void because ASSERT_NE needs it. A failed open ends only this helper, and the test that
// called it runs on.
void WritePlain(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // An empty vector may hand out a null data pointer, so the write is skipped and the file is left
  // at zero length.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// location_ only borrows the storage file that F() hands out. Its folder stays zeroed, so the
// storage pointer alone sends the calls to the stored files.
class StoredPath : public storage_test::StoredTest {
 protected:
  // The base class sets up first, then the store is opened, and only then is F() copied. A failed
  // assertion here makes gtest skip the test body, so no test runs with an unset location.
  void SetUp() override {
    StoredTest::SetUp();
    ASSERT_EQ(Open(), kStatusOk);
    location_.storage = F();
  }
  StoreLocation location_{};
};

TEST_F(StoredPath, NamesAndHandlesReachTheStoredFiles) {
  // A plain file of the same leaf beside the storage file is never touched.
  WritePlain(dir_.Native("doc.txt"), Bytes(3, 'p'));
  const FAFileSpec spec = Leaf("C:\\any\\folder\\doc.txt");  // only the leaf counts
  FAFileSpec leaf = Leaf("doc.txt");
  ASSERT_EQ(SFCreate(&location_, &leaf, FourCharCode("crea"), FourCharCode("TEXT")), kStatusOk);
  // A stored name that is taken answers kStoreNameExists, where a folder location answers
  // kStatusFileExists.
  EXPECT_EQ(SFCreate(&location_, &leaf, 0, 0), kStoreNameExists);
  StoredFileHeader h{};
  // Asks the engine directly for the bare leaf, which proves under which name and type the
  // interface stored the file.
  ASSERT_EQ(StoreGetFileHeader(F(), "doc.txt", &h, nullptr), kStatusOk);
  EXPECT_EQ(h.kind, kStoredKindInterface);
  EXPECT_EQ(h.file_type, FourCharCode("TEXT"));

  SFHandle* handle = SFOpen(&location_, &spec, kFAOpenReadWrite);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(SFHandleTag(handle), kSFStoredFileTag);
  EXPECT_EQ(SFPlainHandle(handle), nullptr);
  const Bytes data = Pattern(3000, 7);
  EXPECT_EQ(SFWriteAll(handle, data.data(), 3000, kSFFromStart, 0), kStatusOk);
  EXPECT_EQ(SFGetEOF(handle), 3000);
  // 3000 - 1000 puts the position at 2000, so the read of 1000 below stops exactly at the end of
  // the file and still counts as full.
  EXPECT_EQ(SFSetPos(handle, kSFFromEnd, -1000), kStatusOk);
  EXPECT_EQ(SFGetPos(handle), 2000);
  Bytes back(1000);
  EXPECT_EQ(SFRead(handle, back.data(), 1000, kSFFromCurrent, 0), 1000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 2000));
  // A short read's reason is the engine's, for the handle.
  const FAFileSpec missing = SpecOfPath(dir_.Native("missing"));
  // This failed plain open leaves file-not-found as file access's last error. If SFGetError below
  // looked there instead of at the handle, it would not answer end-of-file.
  ASSERT_EQ(SFOpen(nullptr, &missing, kFAOpenRead), nullptr);
  // Only 5 of the 10 bytes exist behind offset 2995, and SFReadAll reports a partial read as a
  // status rather than a count.
  EXPECT_EQ(SFReadAll(handle, back.data(), 10, kSFFromStart, 2995), kStatusEndOfFile);
  EXPECT_EQ(SFGetError(handle, 0), kStatusEndOfFile);
  EXPECT_EQ(SFFlush(handle), kStatusOk);
  EXPECT_EQ(SFClose(handle), kStatusOk);

  // Into the caller's storage.
  std::vector<unsigned char> into(SFHandleSize(&location_) + 8);
  // Moves up to the next multiple of 8: an address with remainder 3 gets 5 added, and the outer %
  // 8 turns the 8 of an aligned address into 0. At most 7 bytes are skipped, which the 8 spare
  // bytes cover.
  void* aligned = into.data() + (8 - reinterpret_cast<uintptr_t>(into.data()) % 8) % 8;
  ASSERT_EQ(SFOpenInto(aligned, SFHandleSize(&location_), &location_, &leaf, kFAOpenRead),
            kStatusOk);
  handle = static_cast<SFHandle*>(aligned);
  // The handle is new, so this length comes from the stored file and not from the handle that
  // wrote it.
  EXPECT_EQ(SFGetEOF(handle), 3000);
  EXPECT_EQ(SFWrite(handle, data.data(), 1, kSFFromStart, 0), 0);  // opened for reading only
  EXPECT_EQ(SFGetError(handle, 0), kStatusAccessDenied);
  // The handle lives inside the vector, which frees the memory itself at the end of the test, so
  // the close must not.
  EXPECT_EQ(SFClose(handle), kStatusOk);

  // A missing stored file: null, and the engine's -2 for whoever asks the stored path.
  const FAFileSpec none = Leaf("none");
  EXPECT_EQ(SFOpen(&location_, &none, 0), nullptr);
  EXPECT_EQ(SFGetError(nullptr, kSFErrorStored), kStatusFileNotFound);
  EXPECT_EQ(SFDelete(&location_, &none), kStatusFileNotFound);
  FAFileSpec made = Leaf("untouched");
  // A stored file cannot be given as a plain file spec, so the call is refused and the output
  // keeps its old name.
  EXPECT_EQ(SFMakeSpec(&location_, &leaf, &made), kStatusBadArgument);
  EXPECT_STREQ(made.name, "untouched");
  EXPECT_EQ(SFDelete(&location_, &leaf), kStatusOk);
  EXPECT_EQ(ReadWholeFile(dir_.Native("doc.txt")), Bytes(3, 'p'));
  EXPECT_EQ(CheckLines(F()), "");
}

// done gathers one entry per call, while total keeps just the last value passed. stop_at counts
// calls from 1 and includes the opening call with -1.
struct ProgressLog {
  std::vector<int32_t> done;
  int32_t total = 0;
  size_t stop_at = 0;  // 0: never
};

// The call is logged before the comparison, so stop_at 2 answers 1 on the second call. A non-zero
// answer asks the copy to stop.
int32_t LogProgress(void* arg, int32_t done, int32_t total) {
  ProgressLog* log = static_cast<ProgressLog*>(arg);
  log->done.push_back(done);
  log->total = total;
  return log->stop_at != 0 && log->done.size() >= log->stop_at ? 1 : 0;
}

TEST_F(StoredPath, CopiesInAndOutGoChunkByChunkWithProgress) {
  const Bytes content = Pattern(25000, 9);
  WritePlain(dir_.Native("source.bin"), content);
  const FAFileSpec source = SpecOfPath(dir_.Native("source.bin"));
  const FAFileSpec leaf = Leaf("copy.bin");
  ProgressLog in;
  ASSERT_EQ(SFCopyIn(&location_, &leaf, &source, 1, FourCharCode("BIN "), 0x1000 | 0x8000, 10000,
                     LogProgress, &in),
            kStatusOk);
  // The -1 call comes before the first chunk. 25000 bytes in chunks of 10000 then give the running
  // totals 10000, 20000 and, after a last chunk of 5000, 25000.
  EXPECT_EQ(in.done, (std::vector<int32_t>{-1, 10000, 20000, 25000}));
  EXPECT_EQ(in.total, 25000);
  Bytes stored;
  ASSERT_EQ(storage_test::GetFile(F(), "copy.bin", &stored), kStatusOk);
  EXPECT_TRUE(stored == content);
  // Without the create flag a missing stored file is not made.
  const FAFileSpec other = Leaf("other.bin");
  EXPECT_EQ(SFCopyIn(&location_, &other, &source, 1, 0, 0x1000, 0, nullptr, nullptr),
            kStatusFileNotFound);

  const FAFileSpec dest = SpecOfPath(dir_.Native("dest.bin"));
  ProgressLog out;
  // dest.bin does not exist yet, so no flag is needed. The chunk is as large as the file, so one
  // step completes it.
  ASSERT_EQ(SFCopyOut(&location_, &dest, &leaf, 0, 0, 0, 25000, LogProgress, &out), kStatusOk);
  EXPECT_EQ(out.done, (std::vector<int32_t>{-1, 25000}));
  EXPECT_TRUE(ReadWholeFile(dir_.Native("dest.bin")) == content);
  // The destination exists now: without the replace flag that fails; with it, it is replaced.
  EXPECT_EQ(SFCopyOut(&location_, &dest, &leaf, 0, 0, 0, 0, nullptr, nullptr), kStatusFileExists);
  ProgressLog stop;
  // Lets the -1 call pass and stops the copy after its first chunk of 4096 bytes.
  stop.stop_at = 2;
  EXPECT_EQ(SFCopyOut(&location_, &dest, &leaf, 0, 0, 0x1000, 4096, LogProgress, &stop),
            kStatusStopped);
  EXPECT_EQ(stop.done, (std::vector<int32_t>{-1, 4096}));
  // stop_at is compared with the size of done. Without the clear, the -1 call would be the third
  // entry and would stop the next copy before its first chunk.
  stop.done.clear();
  EXPECT_EQ(SFCopyIn(&location_, &leaf, &source, 1, 0, 0x1000 | 0x8000, 4096, LogProgress, &stop),
            kStatusStopped);
  // The last copy was cut off while it replaced copy.bin, and the storage file must still pass its
  // check.
  EXPECT_EQ(CheckLines(F()), "");
}

// ---- Locations ----------------------------------------------------------------------------------

class Locations : public storage_test::StoredTest {};

TEST_F(Locations, WhatAFileSpecNamesMakesTheLocation) {
  WritePlain(dir_.Native("plain.txt"), Bytes(100, 'x'));
  WritePlain(dir_.Native("short.bin"), Bytes(3, '*'));
  std::filesystem::create_directory(dir_.Native("sub"));
  struct Case {
    const char* name;
    int32_t is_storage;
    int32_t open;        // SFOpenLocation
    int32_t open_of;     // SFOpenLocationOf
    bool storage;        // a storage file is held
    const char* folder;  // the folder location's folder within the test's folder
  };
  // The test does not create store.bjm and relies on the fixture for it. The two opens differ on
  // ordinary files and on a missing name: SFOpenLocation refuses both, while SFOpenLocationOf
  // gives the folder that holds plain.txt, and an empty folder for the missing name.
  const Case cases[] = {
      {"store.bjm", 1, 1, 1, true, ""},
      {"plain.txt", 0, kStoreNotStorageFile, 0, false, ""},
      {"short.bin", 0, kStoreNotStorageFile, 0, false, ""},
      {"sub", kStatusAccessDenied, 0, 0, false, "sub\\"},
      {"nothing", kStatusFileNotFound, kStatusFileNotFound, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FAFileSpec spec = SpecOfPath(dir_.Native(c.name));
    EXPECT_EQ(SFIsStorageFile(&spec), c.is_storage);
    for (const bool of : {false, true}) {
      StoreLocation location{};
      // Starts non-null, so a folder open that left the field alone would fail the comparison
      // below. The pointer is a mere marker with no storage file behind it.
      location.storage = reinterpret_cast<StorageFile*>(&location);  // cleared by the open
      const int32_t status =
          of ? SFOpenLocationOf(&location, &spec, 0) : SFOpenLocation(&location, &spec, 0);
      EXPECT_EQ(status, of ? c.open_of : c.open);
      if (status < 0) continue;
      EXPECT_EQ(location.storage != nullptr, c.storage);
      if (c.storage) {
        EXPECT_EQ(SFLocationHasChanges(&location), 0);
        // SFCloseStore takes the address of the pointer and nulls it, which is why the second
        // close finds nothing to do and succeeds.
        EXPECT_EQ(SFCloseStore(&location.storage), kStatusOk);
        EXPECT_EQ(location.storage, nullptr);
        EXPECT_EQ(SFCloseStore(&location.storage), kStatusOk);
        continue;
      }
      EXPECT_EQ(location.folder.name[0], '\0');
      const std::string folder = location.folder.folder;
      if (std::string(c.name) == "nothing" && of) {
        EXPECT_EQ(folder, "");
      } else {
        EXPECT_EQ(folder, dir_.Folder() + c.folder);
      }
    }
  }
}

TEST_F(Locations, OperationsOfAStorageFileRefuseAFolderLocation) {
  StoreLocation folder{};
  // Only the folder is filled in; the null storage pointer is what makes the operations below
  // refuse.
  folder.folder = SpecOfPath(dir_.Native(""));
  EXPECT_EQ(SFLocationHasChanges(&folder), kSFStatusNoStorageFile);
  EXPECT_EQ(SFCommitLocation(&folder, 1), kSFStatusNoStorageFile);
  EXPECT_EQ(SFRollbackLocation(&folder), kSFStatusNoStorageFile);
  // Set to 99 so that the 0 below proves the call wrote it. Unlike the operations above, the stamp
  // query accepts a null storage pointer and succeeds.
  uint32_t stamp = 99;
  EXPECT_EQ(SFGetStoreStamp(&folder.storage, &stamp), kStatusOk);
  EXPECT_EQ(stamp, 0u);
}

TEST_F(Locations, ALocationsStorageFileIsFlushedCommittedAndRolledBack) {
  const FAFileSpec spec = SpecOfPath(path_);
  StoreLocation location{};
  // This storage file belongs to the location and not to the fixture, so the test closes it itself
  // at the end.
  ASSERT_EQ(SFOpenLocation(&location, &spec, kStoreJournal), 1);
  ASSERT_EQ(storage_test::PutFile(location.storage, "a", Bytes(2000, '1')), kStatusOk);
  ASSERT_EQ(SFCommitLocation(&location, 5), kStatusOk);
  uint32_t stamp = 0;
  ASSERT_EQ(SFGetStoreStamp(&location.storage, &stamp), kStatusOk);
  EXPECT_EQ(stamp, 5u);
  ASSERT_EQ(storage_test::PutFile(location.storage, "a", Bytes(2000, '2')), kStatusOk);
  // A flush is no commit: afterwards no changes are reported as pending, yet the rollback still
  // goes back past it to the commit with stamp 5, and the '1' bytes return.
  ASSERT_EQ(SFFlushLocation(&location), kStatusOk);
  EXPECT_EQ(SFLocationHasChanges(&location), 0);
  ASSERT_EQ(SFRollbackLocation(&location), kStatusOk);
  Bytes back;
  ASSERT_EQ(storage_test::GetFile(location.storage, "a", &back), kStatusOk);
  EXPECT_TRUE(back == Bytes(2000, '1'));
  ASSERT_EQ(SFCloseStore(&location.storage), kStatusOk);
}

TEST_F(Locations, CreatingALocationMakesAStorageFileOrAFolder) {
  const FAFileSpec store = SpecOfPath(dir_.Native("made.bjm"));
  ASSERT_EQ(SFCreateLocation(&store, kSFLocationStorageFile, 0, 0), kStatusOk);
  EXPECT_EQ(SFIsStorageFile(&store), 1);
  // Pins the size in bytes of a freshly made storage file, so a change in what creation writes
  // shows up here.
  EXPECT_EQ(storage_test::FileSize(dir_.Native("made.bjm")), 34816);
  const FAFileSpec folder = SpecOfPath(dir_.Native("a/b/c"));
  // Kind 0 makes a folder, together with its missing parents a and a/b.
  ASSERT_EQ(SFCreateLocation(&folder, 0, 0, 0), kStatusOk);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Native("a/b/c")));
  EXPECT_EQ(SFCreateLocation(&folder, 0, 0, 0), kStatusOk);  // there already
  StoreLocation location{};
  // 0 stands for a folder location, against 1 for a storage file.
  EXPECT_EQ(SFOpenLocation(&location, &folder, 0), 0);
  EXPECT_EQ(location.storage, nullptr);
}

}  // namespace
}  // namespace korva
