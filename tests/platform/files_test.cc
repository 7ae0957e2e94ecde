/*
 * Runs the file, folder, enumeration and path calls against real files in a temporary folder and
 * compares error codes, byte counts, positions and contents with Windows rules, on Windows and
 * elsewhere. The fixture's dir_ turns short names into the paths the calls take (Path) or the
 * host's own form (Native), and it also prepares files and reads them back without going through
 * an OsFile in the test. Many tests walk a table; in some, the rows are independent cases, in
 * others they are steps that build on one another and must keep their order. An OsFile is opened,
 * used and closed, after which it refuses further use.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::TempFolder;

class PlatformFiles : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
  // folder.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  TempFolder dir_;
};

// Asks the host's stat with a native path, independently of the calls under test. The -1 keeps a
// missing file apart from an empty one, which gives 0.
int64_t SizeOf(const std::string& native) {
  struct stat st;
  return stat(native.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

TEST_F(PlatformFiles, DispositionsOnMissingAndExistingFiles) {
  struct Case {
    bool exists;  // a 5-byte file is there before the open
    OsDisposition disposition;
    uint32_t error;
    int64_t size_after;  // -1: no file after the call
  };
  // The five dispositions, each with and without a file. A refused open must also leave the disk
  // alone: create-new on an existing file keeps its 5 bytes, and truncate-existing on a missing
  // one creates nothing.
  const Case cases[] = {
      {false, kOsCreateNew, kOsOk, 0},
      {true, kOsCreateNew, kOsErrFileExists, 5},
      {false, kOsCreateAlways, kOsOk, 0},
      {true, kOsCreateAlways, kOsOk, 0},
      {false, kOsOpenExisting, kOsErrFileNotFound, -1},
      {true, kOsOpenExisting, kOsOk, 5},
      {false, kOsOpenAlways, kOsOk, 0},
      {true, kOsOpenAlways, kOsOk, 5},
      {false, kOsTruncateExisting, kOsErrFileNotFound, -1},
      {true, kOsTruncateExisting, kOsOk, 0},
  };
  int i = 0;
  for (const Case& c : cases) {
    // A fresh name per row (d0, d1, ...) keeps a file left by one case from deciding the next.
    std::string name = "d" + std::to_string(i++);
    if (c.exists) dir_.WriteFile(name, "hello");
    OsFile f;
    uint32_t error = OsFileOpen(&f, dir_.Path(name, "C:").c_str(), kOsAccessRead | kOsAccessWrite,
                                kOsShareRead, c.disposition);
    EXPECT_EQ(error, c.error) << name;
    EXPECT_EQ(OsFileIsOpen(&f), error == kOsOk) << name;
    if (error == kOsOk) {
      EXPECT_EQ(OsFileClose(&f), kOsOk);
    }
    EXPECT_EQ(SizeOf(dir_.Native(name)), c.size_after) << name;
  }
}

TEST_F(PlatformFiles, MissingFileAndMissingFolderAreTold) {
  dir_.WriteFile("plain", "x");
  struct Case {
    std::string path;
    uint32_t error;
  };
  // Opening, asking for information and deleting must agree on the error. A missing last name is
  // "file not found"; a missing or unusable folder before it, or an empty path, is "path not
  // found".
  const Case cases[] = {
      {dir_.Path("nothing"), kOsErrFileNotFound},
      {dir_.Path("no-folder\\nothing"), kOsErrPathNotFound},
      {dir_.Path("plain\\nothing"), kOsErrPathNotFound},  // a file on the way
      {"", kOsErrPathNotFound},
  };
  for (const Case& c : cases) {
    OsFile f;
    EXPECT_EQ(OsFileOpen(&f, c.path.c_str(), kOsAccessRead, kOsShareRead, kOsOpenExisting), c.error)
        << c.path;
    OsFileInfo info;
    EXPECT_EQ(OsGetFileInfo(c.path.c_str(), &info), c.error) << c.path;
    EXPECT_EQ(OsDeleteFile(c.path.c_str()), c.error) << c.path;
  }
}

TEST_F(PlatformFiles, FoldersAndReadOnlyFilesRefuseWhatWindowsRefuses) {
  dir_.MakeFolder("sub");
  dir_.WriteFile("ro", "data");
  ASSERT_EQ(OsSetReadOnly(dir_.Path("ro").c_str(), true), kOsOk);
  OsFile f;
  // A folder cannot be opened as a file, for reading or writing.
  EXPECT_EQ(OsFileOpen(&f, dir_.Path("sub").c_str(), kOsAccessRead, kOsShareRead, kOsOpenExisting),
            kOsErrAccessDenied);
  // The read-only attribute holds even for a privileged user.
  EXPECT_EQ(OsFileOpen(&f, dir_.Path("ro").c_str(), kOsAccessWrite, kOsShareRead, kOsOpenExisting),
            kOsErrAccessDenied);
  // Create-always would empty the file, so the refusal has to come before any truncation; the
  // contents are compared with "data" further down.
  EXPECT_EQ(OsFileOpen(&f, dir_.Path("ro").c_str(), kOsAccessWrite, kOsShareRead, kOsCreateAlways),
            kOsErrAccessDenied);
  // On POSIX systems unlink looks at the folder's permissions, not the file's, so this refusal has
  // to come from a check of the attribute itself.
  EXPECT_EQ(OsDeleteFile(dir_.Path("ro").c_str()), kOsErrAccessDenied);
  EXPECT_EQ(OsDeleteFile(dir_.Path("sub").c_str()), kOsErrAccessDenied);
  EXPECT_EQ(dir_.ReadFile("ro"), "data");
  OsFileInfo info;
  ASSERT_EQ(OsGetFileInfo(dir_.Path("ro").c_str(), &info), kOsOk);
  EXPECT_TRUE(info.attributes & kOsAttrReadOnly);
  // Reading is fine, and clearing the attribute allows writing and deleting again.
  ASSERT_EQ(OsFileOpen(&f, dir_.Path("ro").c_str(), kOsAccessRead, kOsShareRead, kOsOpenExisting),
            kOsOk);
  EXPECT_EQ(OsFileClose(&f), kOsOk);
  ASSERT_EQ(OsSetReadOnly(dir_.Path("ro").c_str(), false), kOsOk);
  ASSERT_EQ(OsGetFileInfo(dir_.Path("ro").c_str(), &info), kOsOk);
  EXPECT_FALSE(info.attributes & kOsAttrReadOnly);
  EXPECT_EQ(OsDeleteFile(dir_.Path("ro").c_str()), kOsOk);
  EXPECT_FALSE(dir_.Exists("ro"));
}

// Each open record moves its own position: transfers on one never move the other's, and a read
// continues where the last transfer of the same record ended.
TEST_F(PlatformFiles, EveryRecordKeepsItsOwnPosition) {
  dir_.WriteFile("two", "abcdefghij");
  OsFile a, b;
  ASSERT_EQ(OsFileOpen(&a, dir_.Path("two").c_str(), kOsAccessRead | kOsAccessWrite,
                       kOsShareRead | kOsShareWrite, kOsOpenExisting),
            kOsOk);
  ASSERT_EQ(OsFileOpen(&b, dir_.Path("two").c_str(), kOsAccessRead, kOsShareRead | kOsShareWrite,
                       kOsOpenExisting),
            kOsOk);
  char buf[8] = {};
  uint32_t done = 0;
  // Positions through the test: a reads 3 (at 3), b reads 2 (at 2), a writes 2 (at 5) and reads 2
  // (at 7), b reads 4 (at 6). The two seeks at the end confirm 7 and 6.
  ASSERT_EQ(OsFileRead(&a, buf, 3, &done), kOsOk);
  EXPECT_EQ(std::string(buf, done), "abc");
  ASSERT_EQ(OsFileRead(&b, buf, 2, &done), kOsOk);
  EXPECT_EQ(std::string(buf, done), "ab");
  ASSERT_EQ(OsFileWrite(&a, "XY", 2, &done), kOsOk);  // at 3 and 4
  ASSERT_EQ(OsFileRead(&a, buf, 2, &done), kOsOk);
  EXPECT_EQ(std::string(buf, done), "fg");
  ASSERT_EQ(OsFileRead(&b, buf, 4, &done), kOsOk);  // from 2, and sees the other's write
  EXPECT_EQ(std::string(buf, done), "cXYf");
  int64_t pos = -1;
  // Moving by 0 from the current position (origin 1) changes nothing and only reports where the
  // record stands.
  ASSERT_EQ(OsFileSeek(&a, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 7);
  ASSERT_EQ(OsFileSeek(&b, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 6);
  EXPECT_EQ(OsFileClose(&a), kOsOk);
  EXPECT_EQ(OsFileClose(&b), kOsOk);
}

TEST_F(PlatformFiles, ReadWriteSeekAndSize) {
  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, dir_.Path("rw").c_str(), kOsAccessRead | kOsAccessWrite, kOsShareRead,
                       kOsCreateNew),
            kOsOk);
  uint32_t done = 0;
  ASSERT_EQ(OsFileWrite(&f, "0123456789", 10, &done), kOsOk);
  EXPECT_EQ(done, 10u);
  int64_t pos = -1;
  // Origin 2 counts from the end: 10 - 4 = 6. Origin 0 counts from the start and 1 from the
  // current position.
  ASSERT_EQ(OsFileSeek(&f, -4, 2, &pos), kOsOk);
  EXPECT_EQ(pos, 6);
  char buf[16] = {};
  ASSERT_EQ(OsFileRead(&f, buf, 16, &done), kOsOk);  // the end of the file is no error
  EXPECT_EQ(done, 4u);
  EXPECT_STREQ(buf, "6789");
  // The short read stopped at the end, 10, so going back 3 gives 7.
  ASSERT_EQ(OsFileSeek(&f, -3, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 7);
  // Failed seeks leave the position alone.
  EXPECT_EQ(OsFileSeek(&f, -8, 1, &pos), kOsErrNegativeSeek);
  // Origins stop at 2. The seek before this one fails for another reason: 7 - 8 would be -1.
  EXPECT_EQ(OsFileSeek(&f, 0, 3, &pos), kOsErrInvalidParameter);
  ASSERT_EQ(OsFileSeek(&f, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 7);
  // A position beyond the end does not change the size; a write there fills the gap with zeros.
  ASSERT_EQ(OsFileSeek(&f, 12, 0, &pos), kOsOk);
  int64_t size = 0;
  ASSERT_EQ(OsFileGetSize(&f, &size), kOsOk);
  EXPECT_EQ(size, 10);
  // One byte at position 12 makes the file 13 long, with zeros at 10 and 11.
  ASSERT_EQ(OsFileWrite(&f, "Z", 1, &done), kOsOk);
  ASSERT_EQ(OsFileGetSize(&f, &size), kOsOk);
  EXPECT_EQ(size, 13);
  // Setting the size cuts or extends and leaves the position at the new end.
  ASSERT_EQ(OsFileSetSize(&f, 3), kOsOk);
  ASSERT_EQ(OsFileSeek(&f, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 3);
  // Growing from 3 to 5 appends two zero bytes. The refused size of -1 after it must leave those 5
  // bytes as they are.
  ASSERT_EQ(OsFileSetSize(&f, 5), kOsOk);
  EXPECT_EQ(OsFileSetSize(&f, -1), kOsErrNegativeSeek);
  EXPECT_EQ(OsFileFlush(&f), kOsOk);
  EXPECT_EQ(OsFileClose(&f), kOsOk);
  // The explicit length 5 is needed because a plain literal would end at its first zero byte.
  EXPECT_EQ(dir_.ReadFile("rw"), std::string("012\0\0", 5));
  // A closed record refuses everything.
  EXPECT_EQ(OsFileClose(&f), kOsErrInvalidHandle);
  EXPECT_EQ(OsFileRead(&f, buf, 1, &done), kOsErrInvalidHandle);
  EXPECT_EQ(OsFileSeek(&f, 0, 0, nullptr), kOsErrInvalidHandle);
}

TEST_F(PlatformFiles, PositionedTransfersLeaveThePositionAlone) {
  dir_.WriteFile("at", "abcdefghij");
  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, dir_.Path("at").c_str(), kOsAccessRead | kOsAccessWrite, kOsShareRead,
                       kOsOpenExisting),
            kOsOk);
  // A start position other than 0 makes it visible if a transfer resets the position as well as if
  // it advances it.
  ASSERT_EQ(OsFileSeek(&f, 2, 0, nullptr), kOsOk);
  struct Step {
    const char* name;
    bool write;
    int64_t offset;
    const char* bytes;  // written, or expected back
    uint32_t count;
    uint32_t error;
    uint32_t done;
  };
  // These rows run in order on one file. "XY" at 1 turns abcd into aXYd for the next row, and "Z"
  // at 12 extends the 10 bytes to 13, so the read at 9 finds j, the zeros at 10 and 11, then Z.
  const Step steps[] = {
      {"read inside", false, 4, "efg", 3, kOsOk, 3},
      {"read across the end", false, 8, "ij", 5, kOsOk, 2},
      {"read past the end", false, 20, "", 4, kOsOk, 0},
      {"write inside", true, 1, "XY", 2, kOsOk, 2},
      {"read it back", false, 0, "aXYd", 4, kOsOk, 4},
      {"write past the end: zeros between", true, 12, "Z", 1, kOsOk, 1},
      {"read the gap", false, 9, "j\0\0Z", 4, kOsOk, 4},
      {"read at a negative offset", false, -1, "", 1, kOsErrNegativeSeek, 0},
      {"write at a negative offset", true, -3, "Q", 1, kOsErrNegativeSeek, 0},
  };
  for (const Step& st : steps) {
    char buf[8] = {};
    // 99 is no valid result here, so an expected 0 proves that the call itself set the count, even
    // when it failed.
    uint32_t done = 99;
    const uint32_t error = st.write ? OsFileWriteAt(&f, st.bytes, st.count, st.offset, &done)
                                    : OsFileReadAt(&f, buf, st.count, st.offset, &done);
    EXPECT_EQ(error, st.error) << st.name;
    EXPECT_EQ(done, st.done) << st.name;
    if (!st.write) {
      // Both strings are built with a length, so the zero bytes of the gap take part in the
      // comparison.
      EXPECT_EQ(std::string(buf, done), std::string(st.bytes, st.done)) << st.name;
    }
    int64_t pos = -1;
    ASSERT_EQ(OsFileSeek(&f, 0, 1, &pos), kOsOk);
    EXPECT_EQ(pos, 2) << st.name << ": the position moved";
  }
  // The next sequential read goes on from the record's own position.
  char buf[3] = {};
  uint32_t done = 0;
  ASSERT_EQ(OsFileRead(&f, buf, 3, &done), kOsOk);
  // The position is still 2, and the file now starts aXYde, so three bytes from there are Yde.
  EXPECT_EQ(std::string(buf, done), "Yde");
  EXPECT_EQ(OsFileClose(&f), kOsOk);
  EXPECT_EQ(dir_.ReadFile("at"), std::string("aXYdefghij\0\0Z", 13));
  // With the record closed, the refused read must still overwrite the count with 0.
  uint32_t refused = 99;
  EXPECT_EQ(OsFileReadAt(&f, buf, 1, 0, &refused), kOsErrInvalidHandle);
  EXPECT_EQ(refused, 0u);
  EXPECT_EQ(OsFileWriteAt(&f, "x", 1, 0, &refused), kOsErrInvalidHandle);
}

// Threads that read and write through one open file, each at its own offsets, never disturb each
// other: no position is shared. Each thread writes its own blocks, then reads every block of every
// thread written so far and checks it is whole.
TEST_F(PlatformFiles, ThreadsTransferThroughOneFileAtTheirOwnOffsets) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 64;
  constexpr uint32_t kBlock = 512;
  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, dir_.Path("shared").c_str(), kOsAccessRead | kOsAccessWrite,
                       kOsShareRead, kOsCreateNew),
            kOsOk);
  // Seven letters per thread, none shared: thread 0 uses 'A' to 'G', thread 1 starts at 'H', and
  // the highest value is 65 + 21 + 6 = 92. A block that lands in another thread's place therefore
  // shows up as a wrong byte.
  auto fill = [](int thread, int block) { return static_cast<char>('A' + thread * 7 + block % 7); };
  // Blocks of the threads are interleaved: block 0 of threads 0 to 3 lies at 0, 512, 1024 and
  // 1536, block 1 of thread 0 at 2048. Neighbours in the file belong to different threads, so a
  // transfer that slips by one block hits foreign data.
  auto offset_of = [](int thread, int block) {
    return static_cast<int64_t>(block * kThreads + thread) * kBlock;
  };
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads start. Everything else is
    // captured by reference, which holds because the threads are joined before those locals go
    // away.
    threads.emplace_back([&, t] {
      char out[kBlock];
      char in[kBlock];
      for (int b = 0; b < kBlocks; ++b) {
        std::memset(out, fill(t, b), kBlock);
        uint32_t done = 0;
        // Workers only count failures in the atomic; the main thread judges the total after the
        // joins.
        if (OsFileWriteAt(&f, out, kBlock, offset_of(t, b), &done) != kOsOk || done != kBlock)
          ++failures;
        // Read back this thread's own blocks so far: each must hold its one byte value.
        for (int r = 0; r <= b; ++r) {
          if (OsFileReadAt(&f, in, kBlock, offset_of(t, r), &done) != kOsOk || done != kBlock) {
            ++failures;
            continue;
          }
          for (uint32_t i = 0; i < kBlock; ++i) {
            if (in[i] != fill(t, r)) {
              ++failures;
              // Leaving at the first wrong byte counts a damaged block once instead of up to 512
              // times.
              break;
            }
          }
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  int64_t pos = -1;
  ASSERT_EQ(OsFileSeek(&f, 0, 1, &pos), kOsOk);
  // Only positioned transfers were made, so the record's own position never left 0.
  EXPECT_EQ(pos, 0);
  ASSERT_EQ(OsFileClose(&f), kOsOk);
  const std::string all = dir_.ReadFile("shared");
  // 4 threads * 64 blocks * 512 bytes = 131072. The blocks tile the file without gaps, so a lost
  // write at the end would make it shorter.
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads) * kBlocks * kBlock);
  for (int t = 0; t < kThreads; ++t) {
    for (int b = 0; b < kBlocks; ++b) {
      EXPECT_EQ(all.substr(static_cast<size_t>(offset_of(t, b)), kBlock),
                std::string(kBlock, fill(t, b)))
          << "thread " << t << ", block " << b;
    }
  }
}

TEST_F(PlatformFiles, AccessOfTheOpenIsEnforced) {
  dir_.WriteFile("f", "abc");
  OsFile r, w;
  // The reader must share writing, or the write-only open that follows would be refused for
  // sharing and the access checks could not run.
  ASSERT_EQ(OsFileOpen(&r, dir_.Path("f").c_str(), kOsAccessRead, kOsShareRead | kOsShareWrite,
                       kOsOpenExisting),
            kOsOk);
  ASSERT_EQ(OsFileOpen(&w, dir_.Path("f").c_str(), kOsAccessWrite, kOsShareRead, kOsOpenExisting),
            kOsOk);
  uint32_t done = 0;
  char buf[4];
  EXPECT_EQ(OsFileWrite(&r, "x", 1, &done), kOsErrAccessDenied);
  EXPECT_EQ(OsFileSetSize(&r, 0), kOsErrAccessDenied);
  // Flushing counts as a write operation: a record opened only for reading is refused.
  EXPECT_EQ(OsFileFlush(&r), kOsErrAccessDenied);
  EXPECT_EQ(OsFileRead(&w, buf, 1, &done), kOsErrAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(OsFileClose(&r), kOsOk);
  EXPECT_EQ(OsFileClose(&w), kOsOk);
}

TEST_F(PlatformFiles, SharingModesAmongOpensOfTheProcess) {
  constexpr uint32_t R = kOsAccessRead, W = kOsAccessWrite, RW = R | W;
  constexpr uint32_t SR = kOsShareRead, SRW = kOsShareRead | kOsShareWrite;
  struct Case {
    uint32_t access1, share1, access2, share2;
    uint32_t error;
  };
  // Two opens get along only if each one's access is covered by what the other shares. In the last
  // row the second open's reading is allowed by the first, but the first is writing and the second
  // shares only reading, so it fails. The order of the opens does not matter to that rule, only
  // which of them is refused.
  const Case cases[] = {
      {R, SRW, R, SRW, kOsOk},                   // two readers
      {R, SRW, W, SR, kOsOk},                    // a reader lets a writer in
      {W, SR, R, SRW, kOsOk},                    // a writer lets readers in
      {W, SR, W, SR, kOsErrSharingViolation},    // but no second writer
      {RW, SR, RW, SR, kOsErrSharingViolation},  // nor a second read-write open
      {RW, SR, R, SRW, kOsOk},
      {R, SR, W, SR, kOsErrSharingViolation},  // a reader that shares only reading
      {R, SRW, R, SR, kOsOk},
      {W, SR, R, SR, kOsErrSharingViolation},  // the new open would not share the writing
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string name = "s" + std::to_string(i++);
    dir_.WriteFile(name, "x");
    std::string path = dir_.Path(name);
    OsFile a, b;
    ASSERT_EQ(OsFileOpen(&a, path.c_str(), c.access1, c.share1, kOsOpenExisting), kOsOk);
    EXPECT_EQ(OsFileOpen(&b, path.c_str(), c.access2, c.share2, kOsOpenExisting), c.error) << name;
    if (OsFileIsOpen(&b)) OsFileClose(&b);
    // Once the first open is closed, the second one is always possible.
    OsFileClose(&a);
    // The same open that may just have failed now succeeds, which shows that the first record was
    // the only obstacle and that closing gives up its claim. It also needs the second record
    // closed beforehand, since some modes clash with themselves.
    ASSERT_EQ(OsFileOpen(&b, path.c_str(), c.access2, c.share2, kOsOpenExisting), kOsOk);
    OsFileClose(&b);
  }
}

TEST_F(PlatformFiles, OpenFilesCannotBeDeletedOrMovedWithoutShareDelete) {
  dir_.WriteFile("f", "x");
  std::string path = dir_.Path("f");
  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, path.c_str(), kOsAccessRead, kOsShareRead, kOsOpenExisting), kOsOk);
  EXPECT_EQ(OsDeleteFile(path.c_str()), kOsErrSharingViolation);
  EXPECT_EQ(OsMoveFile(path.c_str(), dir_.Path("g").c_str()), kOsErrSharingViolation);
  EXPECT_TRUE(dir_.Exists("f"));
  OsFileClose(&f);
  // The second open adds delete sharing, which covers both moving and deleting: the file is
  // renamed to g and then deleted under that name while f is still open.
  ASSERT_EQ(
      OsFileOpen(&f, path.c_str(), kOsAccessRead, kOsShareRead | kOsShareDelete, kOsOpenExisting),
      kOsOk);
  EXPECT_EQ(OsMoveFile(path.c_str(), dir_.Path("g").c_str()), kOsOk);
  EXPECT_EQ(OsDeleteFile(dir_.Path("g").c_str()), kOsOk);
  OsFileClose(&f);
  // Looked at only after the close, because Windows may keep a deleted file's name until its last
  // handle is closed.
  EXPECT_FALSE(dir_.Exists("g"));
}

TEST_F(PlatformFiles, MoveNeverReplaces) {
  dir_.WriteFile("a", "A");
  dir_.WriteFile("b", "B");
  // POSIX rename would silently replace the target, so an existing one has to be refused
  // explicitly. Neither file may change: b keeps "B", and a is still there for the move that
  // succeeds below.
  EXPECT_EQ(OsMoveFile(dir_.Path("a").c_str(), dir_.Path("b").c_str()), kOsErrAlreadyExists);
  EXPECT_EQ(dir_.ReadFile("b"), "B");
  EXPECT_EQ(OsMoveFile(dir_.Path("none").c_str(), dir_.Path("c").c_str()), kOsErrFileNotFound);
  EXPECT_EQ(OsMoveFile(dir_.Path("a").c_str(), dir_.Path("no\\c").c_str()), kOsErrPathNotFound);
  EXPECT_EQ(OsMoveFile(dir_.Path("a").c_str(), dir_.Path("c").c_str()), kOsOk);
  EXPECT_EQ(dir_.ReadFile("c"), "A");
  EXPECT_FALSE(dir_.Exists("a"));
}

TEST_F(PlatformFiles, CreateAndRemoveFolders) {
  dir_.WriteFile("file", "x");
  struct Step {
    bool create;
    std::string path;
    uint32_t error;
  };
  // The steps depend on their order: "new" must exist before "inner", cannot be removed while it
  // holds "inner", and goes last. Creating over a file or a folder gives the same error, a
  // trailing backslash is accepted, and removing a plain file reports that it is no folder.
  const Step steps[] = {
      {true, dir_.Path("new\\"), kOsOk},
      {true, dir_.Path("new"), kOsErrAlreadyExists},
      {true, dir_.Path("file"), kOsErrAlreadyExists},
      {true, dir_.Path("missing\\new"), kOsErrPathNotFound},
      {true, dir_.Path("new\\inner"), kOsOk},
      {false, dir_.Path("new"), kOsErrDirNotEmpty},
      {false, dir_.Path("file"), kOsErrDirectory},
      {false, dir_.Path("none"), kOsErrFileNotFound},
      {false, dir_.Path("new\\inner\\"), kOsOk},
      {false, dir_.Path("new"), kOsOk},
  };
  for (const Step& s : steps) {
    uint32_t error = s.create ? OsCreateFolder(s.path.c_str()) : OsRemoveFolder(s.path.c_str());
    EXPECT_EQ(error, s.error) << (s.create ? "create " : "remove ") << s.path;
  }
  EXPECT_FALSE(dir_.Exists("new"));
}

TEST_F(PlatformFiles, InformationOfFilesAndFolders) {
  dir_.WriteFile("five", "12345");
  dir_.WriteFile(".hidden", "");
  dir_.MakeFolder("sub");
  // A known modification time, set in local time, comes back as the same local fields.
#ifdef _WIN32
  {
    // SYSTEMTIME lists the day of the week before the day: 5 is Friday and 14 the day of the
    // month. File times are kept in UTC, hence the conversion from local time first.
    SYSTEMTIME local{2023, 7, 5, 14, 9, 26, 53, 250};
    SYSTEMTIME utc;
    FILETIME ft;
    ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    std::string native = dir_.Native("five");
    std::wstring wide(native.begin(), native.end());
    HANDLE h = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The null leaves the creation time alone; only last access and last write are set.
    EXPECT_TRUE(SetFileTime(h, nullptr, &ft, &ft));
    CloseHandle(h);
  }
#else
  tm t{};
  t.tm_year = 2023 - 1900;
  t.tm_mon = 6;  // July
  t.tm_mday = 14;
  t.tm_hour = 9;
  t.tm_min = 26;
  t.tm_sec = 53;
  // -1 lets mktime work out whether daylight saving applies on that date; a fixed value could move
  // the hour read back below.
  t.tm_isdst = -1;
  // The first entry is the access time and the second the modification time. 250000000 nanoseconds
  // are the 250 milliseconds expected back.
  timespec times[2] = {{mktime(&t), 250000000}, {mktime(&t), 250000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir_.Native("five").c_str(), times, 0), 0);
#endif

  OsFileInfo info;
  ASSERT_EQ(OsGetFileInfo(dir_.Path("five").c_str(), &info), kOsOk);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.attributes, kOsAttrArchive);
  EXPECT_EQ(info.modified.year, 2023);
  EXPECT_EQ(info.modified.month, 7);
  EXPECT_EQ(info.modified.day, 14);
  EXPECT_EQ(info.modified.weekday, 5);  // a Friday
  EXPECT_EQ(info.modified.hour, 9);
  EXPECT_EQ(info.modified.minute, 26);
  EXPECT_EQ(info.modified.second, 53);
  EXPECT_EQ(info.modified.millisecond, 250);
  // The creation time was not set by the test, so only a lower bound can be checked.
  EXPECT_GE(info.created.year, 2023);

  // A trailing backslash is accepted for a folder, and its size is reported as 0 whatever the file
  // system stores for it.
  ASSERT_EQ(OsGetFileInfo(dir_.Path("sub\\").c_str(), &info), kOsOk);
  EXPECT_EQ(info.attributes, kOsAttrDirectory);
  EXPECT_EQ(info.size, 0);
  ASSERT_EQ(OsGetFileInfo(dir_.Path(".hidden").c_str(), &info), kOsOk);
#ifdef _WIN32
  // Windows hides what its attribute says, whatever the name.
  EXPECT_EQ(info.attributes & ~kOsAttrHidden, kOsAttrArchive);
  ASSERT_TRUE(SetFileAttributesA(dir_.Native(".hidden").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(OsGetFileInfo(dir_.Path(".hidden").c_str(), &info), kOsOk);
  // The call above replaces the whole attribute set, so the archive bit is masked out and only the
  // hidden bit has to be there.
  EXPECT_EQ(info.attributes & ~kOsAttrArchive, kOsAttrHidden);
#else
  // Away from Windows the leading dot of the name is what makes a file hidden.
  EXPECT_EQ(info.attributes, kOsAttrArchive | kOsAttrHidden);
#endif

  OsFile f;
  ASSERT_EQ(OsFileOpen(&f, dir_.Path("five").c_str(), kOsAccessRead, kOsShareRead, kOsOpenExisting),
            kOsOk);
  // Asking through the open record must give the same size and time as asking by path.
  ASSERT_EQ(OsFileGetInfo(&f, &info), kOsOk);
  EXPECT_EQ(info.size, 5);
  EXPECT_EQ(info.modified.second, 53);
  OsFileClose(&f);
}

TEST_F(PlatformFiles, EnumerationYieldsEveryEntryOnce) {
  dir_.WriteFile("a.txt", "aaa");
  dir_.WriteFile("b", "");
  dir_.MakeFolder("c");
  dir_.WriteFile("back\\slash", "");  // cannot be named in the Windows form: skipped
  OsFind find;
  ASSERT_EQ(OsFindOpen(&find, dir_.Path("").c_str()), kOsOk);
  std::set<std::string> seen;
  OsFindEntry e;
  uint32_t error;
  // The loop ends on any error, so the code is checked afterwards: only "no more files" means the
  // listing was complete.
  while ((error = OsFindNext(&find, &e)) == kOsOk) {
    std::string tag = std::string(e.name) + ((e.attributes & kOsAttrDirectory) ? "/" : "") + ":" +
                      std::to_string(e.size);
    // insert reports false for a tag already in the set, which catches an entry that is returned
    // twice.
    EXPECT_TRUE(seen.insert(tag).second) << tag;
  }
  EXPECT_EQ(error, kOsErrNoMoreFiles);
  OsFindClose(&find);
  OsFindClose(&find);  // a closed enumeration is ignored
  // Comparing the whole set also catches extras such as "." and "..". The slash in "c/:0" marks
  // the folder.
  EXPECT_EQ(seen, (std::set<std::string>{"a.txt:3", "b:0", "c/:0"}));

  EXPECT_EQ(OsFindOpen(&find, dir_.Path("none").c_str()), kOsErrPathNotFound);
  EXPECT_EQ(OsFindOpen(&find, dir_.Path("a.txt").c_str()), kOsErrDirectory);
  // The failed open before this must leave the enumeration closed, so asking for an entry is
  // refused.
  EXPECT_EQ(OsFindNext(&find, &e), kOsErrInvalidHandle);
}

TEST_F(PlatformFiles, FullPathsResolveByName) {
  struct Case {
    std::string in;
    std::string out;
  };
  // None of these paths has to exist; the result comes from the text alone. ".." above the root
  // stays at the root, doubled separators shrink to one, and a trailing backslash is kept.
  const Case cases[] = {
      {"\\a\\b\\..\\c", "\\a\\c"},
      {"C:\\a\\.\\b\\", "\\a\\b\\"},
      {"\\..\\x", "\\x"},
      {"\\a\\\\b", "\\a\\b"},
      {"\\", "\\"},
      {"\\a\\..", "\\"},
  };
#ifdef _WIN32
  // Windows keeps the drive: the given one, or the current folder's.
  char current[MAX_PATH];
  // More than 2 characters guarantees that the drive letter and colon copied below are there.
  ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, current), 2u);
  const std::string current_drive(current, 2);
#endif
  for (const Case& c : cases) {
    char out[256];
    size_t length = 0;
#ifdef _WIN32
    // For the one-character path "\\", index 1 is the string's terminating zero, which std::string
    // allows to be read, so it simply counts as having no drive.
    const std::string expected = (c.in[1] == ':' ? c.in.substr(0, 2) : current_drive) + c.out;
#else
    const std::string& expected = c.out;
#endif
    ASSERT_EQ(OsFullPath(c.in.c_str(), out, sizeof out, &length), kOsOk) << c.in;
    EXPECT_EQ(std::string(out), expected) << c.in;
    EXPECT_EQ(length, expected.size());
  }
  // A relative path is taken from the current folder.
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.Native().c_str()), 0);
  char out[1024];
  // The result is kept and checked only after the old folder is restored. The current folder
  // belongs to the whole process, and an assertion here would leave later tests in the wrong
  // place.
  uint32_t error = OsFullPath("x\\..\\y.dat", out, sizeof out, nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(error, kOsOk);
  char real[1024];
#ifdef _WIN32
  ASSERT_NE(_fullpath(real, dir_.Native().c_str(), sizeof real), nullptr);
  if (real[std::strlen(real) - 1] == '\\') real[std::strlen(real) - 1] = '\0';
#else
  // The system reports the current folder with links resolved, so the expected path starts from
  // the resolved temporary folder too.
  ASSERT_NE(realpath(dir_.Native().c_str(), real), nullptr);
#endif
  std::string expected = std::string(real) + "/y.dat";
  for (char& ch : expected) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(std::string(out), expected);
  // The path has 8 characters and needs a ninth byte for the terminator, so a buffer of 8 is too
  // small by one; on Windows the drive makes it longer still.
  EXPECT_EQ(OsFullPath("\\abc\\def", out, 8, nullptr), kOsErrInsufficientBuffer);
}

}  // namespace
}  // namespace korva
