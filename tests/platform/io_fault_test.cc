#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/temp_folder.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using testing::TempFolder;

class IoFaultSeam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    OsFaultResetIo();
    dir_.WriteFile("data", std::string(100, 'd'));
    ASSERT_EQ(OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessRead | kOsAccessWrite,
                         kOsShareRead, kOsOpenExisting),
              kOsOk);
  }
  void TearDown() override {
    if (OsFileIsOpen(&file_)) OsFileClose(&file_);
    OsFaultResetIo();
  }
  TempFolder dir_;
  OsFile file_;
};

// One call of the kind, at the start of the file; the bytes it moved, or its error negated.
long Call(OsFile* f, OsIoOp op) {
  if (OsFileSeek(f, 0, 0, nullptr) != kOsOk) return -1000;
  char buf[10] = {'w', 'w', 'w', 'w', 'w', 'w', 'w', 'w', 'w', 'w'};
  uint32_t done = 0;
  uint32_t error = kOsOk;
  switch (op) {
    case kOsIoRead:
      error = OsFileRead(f, buf, 10, &done);
      break;
    case kOsIoWrite:
      error = OsFileWrite(f, buf, 10, &done);
      break;
    case kOsIoFlush:
      error = OsFileFlush(f);
      done = 10;
      break;
  }
  return error != kOsOk ? -static_cast<long>(error) : static_cast<long>(done);
}

TEST_F(IoFaultSeam, FailsOrShortensTheNthCallOnceOrFromThenOn) {
  struct Case {
    const char* name;
    OsIoOp op;
    OsIoFault fault;
    long expected[4];  // each of four calls: bytes moved, or the error negated
  };
  const Case cases[] = {
      {"disarmed", kOsIoRead, {0, false, 5, 0}, {10, 10, 10, 10}},
      {"read 2 fails once", kOsIoRead, {2, false, 5, 0}, {10, -5, 10, 10}},
      {"read 3 fails on", kOsIoRead, {3, true, 30, 0}, {10, 10, -30, -30}},
      {"read 1 short", kOsIoRead, {1, false, 0, 4}, {4, 10, 10, 10}},
      {"read 2 short on", kOsIoRead, {2, true, 0, 0}, {10, 0, 0, 0}},
      {"write 1 disk full", kOsIoWrite, {1, false, 112, 0}, {-112, 10, 10, 10}},
      {"write 2 short on", kOsIoWrite, {2, true, 0, 3}, {10, 3, 3, 3}},
      {"flush 2 fails", kOsIoFlush, {2, false, 29, 0}, {10, -29, 10, 10}},
  };
  for (const Case& c : cases) {
    OsFaultResetIo();
    OsFaultArmIo(c.op, c.fault);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Call(&file_, c.op), c.expected[i]) << c.name << ", call " << i + 1;
    }
    EXPECT_EQ(OsFaultIoCount(c.op), 4) << c.name;
    long changed = 0;
    for (long e : c.expected) changed += e != 10;
    EXPECT_EQ(OsFaultIoFired(), changed) << c.name;
  }
}

TEST_F(IoFaultSeam, NthCountsFromTheArmingAndKindsAreSeparate) {
  Call(&file_, kOsIoRead);
  Call(&file_, kOsIoRead);
  OsFaultArmIo(kOsIoRead, {1, false, 5, 0});
  EXPECT_EQ(Call(&file_, kOsIoWrite), 10);  // other kinds are not touched
  EXPECT_EQ(Call(&file_, kOsIoFlush), 10);
  EXPECT_EQ(Call(&file_, kOsIoRead), -5);  // the first read after arming
  EXPECT_EQ(OsFaultIoCount(kOsIoRead), 3);
  EXPECT_EQ(OsFaultIoCount(kOsIoWrite), 1);
  EXPECT_EQ(OsFaultIoCount(kOsIoFlush), 1);
  OsFaultResetIo();
  EXPECT_EQ(OsFaultIoCount(kOsIoRead), 0);
  EXPECT_EQ(OsFaultIoFired(), 0);
}

TEST_F(IoFaultSeam, FailedWriteLeavesTheFileAlone) {
  OsFaultArmIo(kOsIoWrite, {1, false, 112, 0});
  EXPECT_EQ(Call(&file_, kOsIoWrite), -112);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data"), std::string(100, 'd'));
}

TEST_F(IoFaultSeam, WritesAfterTheNthAreDroppedButReportSuccess) {
  OsFaultDropWritesAfter(2);
  uint32_t done = 0;
  ASSERT_EQ(OsFileSeek(&file_, 0, 0, nullptr), kOsOk);
  const char* chunks[] = {"AAAA", "BBBB", "CCCC", "DDDD"};
  for (const char* chunk : chunks) {
    EXPECT_EQ(OsFileWrite(&file_, chunk, 4, &done), kOsOk);
    EXPECT_EQ(done, 4u);
  }
  // The position moved on as if everything was written.
  int64_t pos = 0;
  ASSERT_EQ(OsFileSeek(&file_, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 16);
  // A size change is dropped too; reads and flushes keep working.
  EXPECT_EQ(OsFileSetSize(&file_, 2), kOsOk);
  EXPECT_EQ(OsFileFlush(&file_), kOsOk);
  EXPECT_EQ(OsFaultIoDropped(), 2);
  EXPECT_EQ(OsFaultIoCount(kOsIoWrite), 4);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data"), "AAAABBBB" + std::string(92, 'd'));

  // Stopping the drop lets writes through again.
  OsFaultDropWritesAfter(-1);
  ASSERT_EQ(
      OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessWrite, kOsShareRead, kOsOpenExisting),
      kOsOk);
  EXPECT_EQ(OsFileWrite(&file_, "E", 1, &done), kOsOk);
  EXPECT_EQ(OsFileSetSize(&file_, 3), kOsOk);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data"), "EAA");
}

TEST_F(IoFaultSeam, DropFromTheNextWrite) {
  OsFaultDropWritesAfter(0);
  EXPECT_EQ(Call(&file_, kOsIoWrite), 10);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data"), std::string(100, 'd'));
  EXPECT_EQ(OsFaultIoDropped(), 1);
}

// A crash at the 4th write of a sequence over two files, each way: later writes lost; the 4th
// torn in half; everything since each file's last flush lost.
TEST_F(IoFaultSeam, ACrashLosesLaterWritesOrTearsOneOrUndoesWhatWasNotFlushed) {
  struct Case {
    const char* name;
    OsCrashMode mode;
    std::string data;   // the file of the fixture afterwards
    std::string other;  // a second file, written once and closed without a flush
  };
  const std::string kept = "AAAABBBB" + std::string(42, 'd');
  const Case cases[] = {
      {"later writes lost", kOsCrashLoseLater, kept, "XXXXXX"},
      {"the 4th write torn", kOsCrashTornWrite, kept + std::string(10, '\0') + "CCCC", "XXXXXX"},
      {"unflushed writes lost", kOsCrashLoseUnflushed, "AAAA" + std::string(96, 'd'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.WriteFile("data", std::string(100, 'd'));
    dir_.WriteFile("other", "");
    if (!OsFileIsOpen(&file_)) {
      ASSERT_EQ(OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessRead | kOsAccessWrite,
                           kOsShareRead, kOsOpenExisting),
                kOsOk);
    }
    OsFaultResetIo();
    // The seam wraps the file methods of either system: every way of crashing can be armed.
    ASSERT_TRUE(OsFaultCrashAt(4, c.mode));
    auto write_at = [&](OsFile* f, int64_t at, const std::string& bytes) {
      uint32_t done = 0;
      ASSERT_EQ(OsFileSeek(f, at, 0, nullptr), kOsOk);
      ASSERT_EQ(OsFileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &done), kOsOk);
      EXPECT_EQ(done, bytes.size());  // whatever the disk saw, the caller is told all went
    };
    write_at(&file_, 0, "AAAA");
    ASSERT_EQ(OsFileFlush(&file_), kOsOk);
    write_at(&file_, 4, "BBBB");
    OsFile other;
    OsFileInit(&other);
    ASSERT_EQ(OsFileOpen(&other, dir_.Path("other").c_str(), kOsAccessWrite, kOsShareRead,
                         kOsOpenExisting),
              kOsOk);
    write_at(&other, 0, "XXXXXX");
    ASSERT_EQ(OsFileClose(&other), kOsOk);
    ASSERT_EQ(OsFileSetSize(&file_, 50), kOsOk);
    EXPECT_FALSE(OsFaultCrashed());
    write_at(&file_, 60, "CCCCCCCC");  // the 4th write: the crash
    EXPECT_TRUE(OsFaultCrashed());
    write_at(&file_, 8, "DDDD");
    EXPECT_EQ(OsFileSetSize(&file_, 10), kOsOk);  // dropped after the crash
    EXPECT_EQ(OsFileFlush(&file_), kOsOk);
    ASSERT_EQ(OsFileClose(&file_), kOsOk);
    EXPECT_EQ(dir_.ReadFile("data"), c.data);
    EXPECT_EQ(dir_.ReadFile("other"), c.other);
  }
  // After a reset writes reach the disk again.
  OsFaultResetIo();
  ASSERT_EQ(
      OsFileOpen(&file_, dir_.Path("data").c_str(), kOsAccessWrite, kOsShareRead, kOsOpenExisting),
      kOsOk);
  uint32_t done = 0;
  EXPECT_EQ(OsFileWrite(&file_, "E", 1, &done), kOsOk);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data")[0], 'E');
}

// Changes a file received before a flush are kept; only those after its last flush are undone,
// each file by its own flushes.
TEST_F(IoFaultSeam, LosingUnflushedWritesKeepsWhatEachFileFlushed) {
  OsFile second;
  OsFileInit(&second);
  dir_.WriteFile("second", "ssss");
  ASSERT_EQ(OsFileOpen(&second, dir_.Path("second").c_str(), kOsAccessWrite, kOsShareRead,
                       kOsOpenExisting),
            kOsOk);
  ASSERT_TRUE(OsFaultCrashAt(5, kOsCrashLoseUnflushed));
  uint32_t done = 0;
  ASSERT_EQ(OsFileWrite(&file_, "1111", 4, &done), kOsOk);   // 1: data, flushed below
  ASSERT_EQ(OsFileWrite(&second, "2222", 4, &done), kOsOk);  // 2: second, never flushed
  ASSERT_EQ(OsFileFlush(&file_), kOsOk);
  ASSERT_EQ(OsFileWrite(&file_, "3333", 4, &done), kOsOk);   // 3: data, after its flush
  ASSERT_EQ(OsFileWrite(&second, "4444", 4, &done), kOsOk);  // 4: second
  ASSERT_EQ(OsFileFlush(&second), kOsOk);
  ASSERT_EQ(OsFileWrite(&second, "5555", 4, &done), kOsOk);  // 5: the crash
  ASSERT_EQ(OsFileClose(&second), kOsOk);
  ASSERT_EQ(OsFileClose(&file_), kOsOk);
  EXPECT_EQ(dir_.ReadFile("data"), "1111" + std::string(96, 'd'));
  EXPECT_EQ(dir_.ReadFile("second"), "22224444");
}

// The seam is the file methods in use, and positioned transfers pass through it like the others:
// counted, failed, shortened and dropped, the record's position left alone.
TEST_F(IoFaultSeam, PositionedTransfersPassThroughTheSeam) {
  EXPECT_NE(OsFileMethodsInUse(), OsSystemFileMethods());
  char buf[10] = {};
  uint32_t done = 99;
  OsFaultArmIo(kOsIoRead, {1, false, 30, 0});
  EXPECT_EQ(OsFileReadAt(&file_, buf, 10, 20, &done), 30u);
  EXPECT_EQ(done, 0u);
  OsFaultArmIo(kOsIoRead, {1, false, 0, 3});
  EXPECT_EQ(OsFileReadAt(&file_, buf, 10, 20, &done), kOsOk);
  EXPECT_EQ(done, 3u);
  OsFaultArmIo(kOsIoWrite, {1, false, 0, 2});
  EXPECT_EQ(OsFileWriteAt(&file_, "SSSS", 4, 10, &done), kOsOk);
  EXPECT_EQ(done, 2u);
  OsFaultDropWritesAfter(0);
  EXPECT_EQ(OsFileWriteAt(&file_, "DDDD", 4, 0, &done), kOsOk);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(OsFaultIoCount(kOsIoRead), 2);
  EXPECT_EQ(OsFaultIoCount(kOsIoWrite), 2);
  EXPECT_EQ(OsFaultIoFired(), 3);
  EXPECT_EQ(OsFaultIoDropped(), 1);
  int64_t pos = -1;
  ASSERT_EQ(OsFileSeek(&file_, 0, 1, &pos), kOsOk);
  EXPECT_EQ(pos, 0);
  OsFileClose(&file_);
  EXPECT_EQ(dir_.ReadFile("data"), std::string(10, 'd') + "SS" + std::string(88, 'd'));
}

// A file deleted while its unflushed changes are on record goes (the recording's own handle does
// not keep it), and the crash that undoes the other files' changes does not bring it back.
TEST_F(IoFaultSeam, AFileDeletedWithUnflushedChangesStaysDeleted) {
  ASSERT_TRUE(OsFaultCrashAt(3, kOsCrashLoseUnflushed));
  OsFile gone;
  ASSERT_EQ(
      OsFileOpen(&gone, dir_.Path("gone").c_str(), kOsAccessWrite, kOsShareRead, kOsCreateNew),
      kOsOk);
  uint32_t done = 0;
  ASSERT_EQ(OsFileWrite(&gone, "GGGG", 4, &done), kOsOk);  // 1: never flushed
  ASSERT_EQ(OsFileClose(&gone), kOsOk);
  ASSERT_EQ(OsDeleteFile(dir_.Path("gone").c_str()), kOsOk);
  EXPECT_FALSE(dir_.Exists("gone"));
  ASSERT_EQ(OsFileWrite(&file_, "1111", 4, &done), kOsOk);  // 2: data, never flushed
  ASSERT_EQ(OsFileWrite(&file_, "2222", 4, &done), kOsOk);  // 3: the crash
  EXPECT_TRUE(OsFaultCrashed());
  ASSERT_EQ(OsFileClose(&file_), kOsOk);
  EXPECT_FALSE(dir_.Exists("gone"));
  EXPECT_EQ(dir_.ReadFile("data"), std::string(100, 'd'));
}

}  // namespace
}  // namespace korva
