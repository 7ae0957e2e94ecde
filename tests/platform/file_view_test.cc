#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using testing::TempFolder;

constexpr uint32_t kChunk = 64 * 1024;

OsFileViewInfo ViewInfo(const OsFile* file) {
  OsFileViewInfo info;
  OsFileGetViewInfo(file, &info);
  return info;
}

// Bytes that tell every offset and every write apart.
std::string Pattern(uint32_t count, int64_t offset, char salt) {
  std::string s(count, '\0');
  for (uint32_t i = 0; i < count; ++i) {
    s[i] = static_cast<char>(((offset + i) * 131 + (offset + i) / 251 + salt) & 0xFF);
  }
  return s;
}

class FileView : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    OsFaultResetIo();
    OsFileInit(&file_);
  }
  void TearDown() override {
    if (OsFileIsOpen(&file_)) OsFileClose(&file_);
    OsFaultResetIo();
  }
  void OpenMapped(const std::string& name, OsDisposition disposition) {
    ASSERT_EQ(OsFileOpen(&file_, dir_.Path(name).c_str(), kOsAccessRead | kOsAccessWrite,
                         kOsShareRead, disposition),
              kOsOk);
    ASSERT_EQ(OsFileMapForReading(&file_), kOsOk);
    ASSERT_TRUE(ViewInfo(&file_).has_view);
  }
  // Writes `bytes` at `offset` through the file and into the model.
  void Write(int64_t offset, const std::string& bytes) {
    uint32_t done = 0;
    ASSERT_EQ(OsFileWriteAt(&file_, bytes.data(), static_cast<uint32_t>(bytes.size()), offset,
                            &done),
              kOsOk);
    ASSERT_EQ(done, bytes.size());
    if (model_.size() < offset + bytes.size()) model_.resize(offset + bytes.size(), '\0');
    model_.replace(static_cast<size_t>(offset), bytes.size(), bytes);
  }
  void SetSize(int64_t size) {
    ASSERT_EQ(OsFileSetSize(&file_, size), kOsOk);
    model_.resize(static_cast<size_t>(size), '\0');
  }
  // Reads [offset, offset + count) twice (a first touch, then what a view may serve) and checks
  // both against the model: the bytes, the count (short at the end of the file) and the status.
  void Probe(int64_t offset, uint32_t count, const std::string& where) {
    const int64_t size = static_cast<int64_t>(model_.size());
    const size_t expected_count =
        offset >= size ? 0 : static_cast<size_t>(std::min<int64_t>(count, size - offset));
    const std::string expected =
        expected_count == 0 ? std::string() : model_.substr(static_cast<size_t>(offset),
                                                            expected_count);
    for (int pass = 0; pass < 2; ++pass) {
      std::string got(count, '?');
      uint32_t done = 12345;
      ASSERT_EQ(OsFileReadAt(&file_, got.data(), count, offset, &done), kOsOk)
          << where << " at " << offset;
      ASSERT_EQ(done, expected_count) << where << " at " << offset << ", pass " << pass;
      got.resize(done);
      ASSERT_TRUE(got == expected) << where << " at " << offset << ", pass " << pass;
    }
  }
  // Probes the whole file in pieces that cross chunks and the end, and some places past it.
  void ProbeAll(const std::string& where) {
    const int64_t size = static_cast<int64_t>(model_.size());
    for (int64_t at = 0; at < size; at += 7 * 1024 + 13) Probe(at, 3000, where);
    Probe(0, 1024, where);
    if (size > 0) Probe(size - 1, 1, where);
    if (size > 10) Probe(size - 10, 100, where);  // reaches past the end: short
    Probe(size, 1024, where);                      // at the end: nothing
    Probe(size + 5 * kChunk, 512, where);          // well past it
  }
  TempFolder dir_;
  OsFile file_;
  std::string model_;  // what the file must hold
};

// The file's bytes through the view equal what the writes and size changes made them, step by
// step: growth past what was mapped (and past many times it), cuts, regrowth by writing beyond
// the end and by a size change (a cut's bytes must not come back), and after closing and opening
// again.
TEST_F(FileView, ReadsBackWhatWritesAndSizeChangesMade) {
  struct Step {
    enum Kind { kWrite, kSetSize, kReopen } kind;
    int64_t at;      // the write's offset, or the new size
    uint32_t count;  // the write's length
    char salt;
  };
  const Step steps[] = {
      {Step::kWrite, 0, 5000, 'a'},                  // an empty file grows
      {Step::kWrite, 2 * kChunk - 100, 300, 'b'},    // across a chunk, past the end: a hole
      {Step::kWrite, 1000, 200, 'c'},                // inside, overwritten
      {Step::kWrite, 0, 9 * kChunk, 'd'},            // far past what was mapped
      {Step::kWrite, 9 * kChunk, kChunk, 'i'},       // a little past it: not mapped again yet
      {Step::kSetSize, 9 * kChunk + 100, 0, 0},      // a cut past the mapping, before the end
      {Step::kSetSize, 3 * kChunk + 17, 0, 0},       // a cut inside a chunk
      {Step::kSetSize, 6 * kChunk, 0, 0},            // regrowth: zeros, not the old bytes
      {Step::kWrite, 8 * kChunk + 5, 4000, 'e'},     // regrowth by a write past the end
      {Step::kReopen, 0, 0, 0},
      {Step::kWrite, 4 * kChunk - 10, 20, 'f'},      // after the reopen
      {Step::kSetSize, 100, 0, 0},                   // nearly everything cut
      {Step::kWrite, 2 * kChunk, 10, 'g'},
      {Step::kSetSize, 0, 0, 0},                     // empty
      {Step::kWrite, kChunk, 100, 'h'},
  };
  OpenMapped("data", kOsCreateNew);
  ProbeAll("empty");
  int i = 0;
  for (const Step& s : steps) {
    const std::string where = "step " + std::to_string(i++);
    switch (s.kind) {
      case Step::kWrite:
        Write(s.at, Pattern(s.count, s.at, s.salt));
        break;
      case Step::kSetSize:
        SetSize(s.at);
        break;
      case Step::kReopen:
        ASSERT_EQ(OsFileClose(&file_), kOsOk);
        EXPECT_FALSE(ViewInfo(&file_).has_view) << "a closed file has no view";
        OpenMapped("data", kOsOpenExisting);
        break;
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(ViewInfo(&file_).known_length, static_cast<int64_t>(model_.size())) << where;
    ProbeAll(where);
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(OsFileClose(&file_), kOsOk);
  EXPECT_TRUE(dir_.ReadFile("data") == model_);
}

// The view does serve reads: the first two reads of a chunk go to the system, later reads of that
// chunk do not, and a read that reaches into a chunk read less often goes to the system again
// (and counts for every chunk it covers).
TEST_F(FileView, TheFirstReadsOfAChunkGoToTheSystemLaterOnesToTheView) {
  dir_.WriteFile("data", Pattern(16 * kChunk, 0, 'x'));
  OpenMapped("data", kOsOpenExisting);
  struct Case {
    int64_t offset;
    uint32_t count;
    uint32_t system_reads;  // after this read
  };
  const Case cases[] = {
      {3 * kChunk + 10, 1024, 1},    // first touch of chunk 3
      {3 * kChunk + 5000, 1024, 2},  // chunk 3 again: the system once more
      {3 * kChunk + 9000, 1024, 2},  // and a third time: the view
      {3 * kChunk, kChunk, 2},       // all of chunk 3
      {4 * kChunk - 512, 1024, 3},   // reaches into chunk 4: the system, counts both
      {4 * kChunk + 100, 2000, 4},   // chunk 4's second read: the system
      {4 * kChunk - 512, 1024, 4},   // chunks 3 and 4, both read twice: the view
      {0, 1024, 5},
      {10, 10, 6},
      {20, 10, 6},
      {16 * kChunk - 10, 100, 7},    // past the end: the system (short)
      {16 * kChunk - 10, 100, 8},    // and again: never from the view
      {16 * kChunk - 10, 100, 9},    // and a third time
  };
  for (const Case& c : cases) {
    std::string got(c.count, '?');
    uint32_t done = 0;
    ASSERT_EQ(OsFileReadAt(&file_, got.data(), c.count, c.offset, &done), kOsOk);
    const uint32_t expected = std::min<int64_t>(c.count, 16 * kChunk - c.offset);
    ASSERT_EQ(done, expected) << c.offset;
    got.resize(done);
    EXPECT_TRUE(got == Pattern(done, c.offset, 'x')) << c.offset;
    EXPECT_EQ(ViewInfo(&file_).system_reads, c.system_reads) << c.offset;
  }
}

// The fault seam sits above the view: it counts a read that the view serves, fails it and
// shortens it exactly as a read the system serves.
TEST_F(FileView, TheSeamCountsFailsAndShortensReadsTheViewWouldServe) {
  dir_.WriteFile("data", Pattern(2 * kChunk, 0, 's'));
  OpenMapped("data", kOsOpenExisting);
  char buf[100];
  uint32_t done = 0;
  for (int touch = 0; touch < 2; ++touch) {  // chunk 0's reads from the system
    ASSERT_EQ(OsFileReadAt(&file_, buf, 100, 10, &done), kOsOk);
  }
  const uint32_t system_reads = ViewInfo(&file_).system_reads;
  OsFaultResetIo();

  // Served by the view (the system's count does not move) and counted by the seam.
  ASSERT_EQ(OsFileReadAt(&file_, buf, 100, 200, &done), kOsOk);
  EXPECT_EQ(done, 100u);
  EXPECT_EQ(ViewInfo(&file_).system_reads, system_reads);
  EXPECT_EQ(OsFaultIoCount(kOsIoRead), 1);

  OsFaultArmIo(kOsIoRead, {1, false, kOsErrReadFault, 0});
  std::memset(buf, '?', sizeof buf);
  EXPECT_EQ(OsFileReadAt(&file_, buf, 100, 300, &done), kOsErrReadFault);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(buf[0], '?');

  OsFaultArmIo(kOsIoRead, {1, false, 0, 7});
  EXPECT_EQ(OsFileReadAt(&file_, buf, 100, 400, &done), kOsOk);
  ASSERT_EQ(done, 7u);
  EXPECT_TRUE(std::string(buf, 7) == Pattern(7, 400, 's'));
  EXPECT_EQ(OsFaultIoCount(kOsIoRead), 3);
  EXPECT_EQ(OsFaultIoFired(), 2);
  EXPECT_EQ(ViewInfo(&file_).system_reads, system_reads);
}

// A duplicate has no view of its own, and a cut through it (or through another open of the same
// file) keeps the original's view inside the file: a read past the new end is short, not a fault,
// and the cut bytes do not come back when the file grows again.
TEST_F(FileView, ACutThroughAnotherRecordKeepsTheViewInsideTheFile) {
  for (const bool through_duplicate : {true, false}) {
    SCOPED_TRACE(through_duplicate ? "duplicate" : "second open");
    const std::string name = through_duplicate ? "dup" : "second";
    dir_.WriteFile(name, Pattern(4 * kChunk, 0, 'o'));
    ASSERT_EQ(OsFileOpen(&file_, dir_.Path(name).c_str(), kOsAccessRead | kOsAccessWrite,
                         kOsShareRead | kOsShareWrite, kOsOpenExisting),
              kOsOk);
    ASSERT_EQ(OsFileMapForReading(&file_), kOsOk);
    char buf[1024];
    uint32_t done = 0;
    for (int touch = 0; touch < 3; ++touch) {  // the last from the view
      ASSERT_EQ(OsFileReadAt(&file_, buf, 1024, 3 * kChunk, &done), kOsOk);
    }
    OsFile other;
    OsFileInit(&other);
    if (through_duplicate) {
      ASSERT_EQ(OsSystemFileMethods()->duplicate(&file_, &other), kOsOk);
      EXPECT_FALSE(ViewInfo(&other).has_view);
      EXPECT_EQ(other.view, nullptr);
    } else {
      ASSERT_EQ(OsFileOpen(&other, dir_.Path(name).c_str(), kOsAccessRead | kOsAccessWrite,
                           kOsShareRead | kOsShareWrite, kOsOpenExisting),
                kOsOk);
    }
    ASSERT_EQ(OsFileMethodsInUse()->set_size(&other, kChunk), kOsOk);
    EXPECT_EQ(ViewInfo(&file_).known_length, kChunk);
    ASSERT_EQ(OsFileReadAt(&file_, buf, 1024, 3 * kChunk, &done), kOsOk);
    EXPECT_EQ(done, 0u);
    ASSERT_EQ(OsFileReadAt(&file_, buf, 1024, kChunk - 24, &done), kOsOk);
    EXPECT_EQ(done, 24u);
    // Grown again through the view's own record: zeros where the cut bytes were.
    ASSERT_EQ(OsFileSetSize(&file_, 4 * kChunk), kOsOk);
    for (int pass = 0; pass < 3; ++pass) {
      ASSERT_EQ(OsFileReadAt(&file_, buf, 1024, 3 * kChunk, &done), kOsOk);
      ASSERT_EQ(done, 1024u);
      EXPECT_EQ(std::string(buf, 1024), std::string(1024, '\0'));
    }
    ASSERT_EQ(OsFileClose(&other), kOsOk);
    ASSERT_EQ(OsFileClose(&file_), kOsOk);
  }
}

TEST_F(FileView, OnlyAnOpenFileWithReadAccessGetsOne) {
  EXPECT_EQ(OsFileMapForReading(&file_), kOsErrInvalidHandle);
  dir_.WriteFile("data", "abc");
  ASSERT_EQ(OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessWrite, kOsShareRead,
                       kOsOpenExisting),
            kOsOk);
  EXPECT_EQ(OsFileMapForReading(&file_), kOsErrAccessDenied);
  EXPECT_FALSE(ViewInfo(&file_).has_view);
  ASSERT_EQ(OsFileClose(&file_), kOsOk);
  // Asking twice keeps the one view.
  ASSERT_EQ(OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessRead, kOsShareRead,
                       kOsOpenExisting),
            kOsOk);
  ASSERT_EQ(OsFileMapForReading(&file_), kOsOk);
  const OsFileView* view = file_.view;
  ASSERT_EQ(OsFileMapForReading(&file_), kOsOk);
  EXPECT_EQ(file_.view, view);
  EXPECT_EQ(ViewInfo(&file_).known_length, 3);
}

// A write the seam shortens or fails moves the known length only by what reached the file.
TEST_F(FileView, AShortOrFailedWriteClaimsOnlyWhatReachedTheFile) {
  OpenMapped("data", kOsCreateNew);
  Write(0, Pattern(1000, 0, 'w'));
  OsFaultArmIo(kOsIoWrite, {1, false, 0, 300});
  const std::string more = Pattern(1000, 1000, 'v');
  uint32_t done = 0;
  ASSERT_EQ(OsFileWriteAt(&file_, more.data(), 1000, 1000, &done), kOsOk);
  ASSERT_EQ(done, 300u);
  model_ += more.substr(0, 300);
  EXPECT_EQ(ViewInfo(&file_).known_length, 1300);
  OsFaultArmIo(kOsIoWrite, {1, false, kOsErrDiskFull, 0});
  EXPECT_EQ(OsFileWriteAt(&file_, more.data(), 1000, 1300, &done), kOsErrDiskFull);
  EXPECT_EQ(ViewInfo(&file_).known_length, 1300);
  ProbeAll("after short writes");
}

}  // namespace
}  // namespace korva
