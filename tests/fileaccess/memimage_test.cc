/*
 * Exercises files opened with kFAOpenInMemory, where reads, writes and positions act on an image
 * in memory and the file changes only at a flush or a close. The tests create a small file, change
 * the image through the handle, and compare size, position and last status with what is on the
 * disk. Armed faults make a chosen read, write or allocation fail, to show what state the handle
 * and the file are left in. An armed allocation fault is disarmed right after the call under test,
 * so that it cannot strike elsewhere.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using InMemory = testing::FATest;

constexpr uint32_t kMem = kFAOpenReadWrite | kFAOpenInMemory;

TEST_F(InMemory, WritesInsideAndBeyondTheImage) {
  dir_.WriteFile("eight", "01234567");
  FAHandle* h = Open("eight", kMem);
  // Replaces bytes 2 to 5, inside the image, so the size stays 8. The next write starts at 6 and
  // runs past the end, growing the image to 10.
  EXPECT_EQ(FAWrite(h, "ABCD", 4, kFAFromStart, 2), 4);
  EXPECT_EQ(FAGetSize(h), 8);
  EXPECT_EQ(FAWrite(h, "WXYZ", 4, kFAFromStart, 6), 4);
  EXPECT_EQ(FAGetSize(h), 10);
  EXPECT_EQ(FAGetPos(h), 10);
  // With a size of 10 the position 11 is refused, and the old position stays.
  EXPECT_EQ(FASetPos(h, kFAFromStart, 11), kFAStatusBeyondImage);
  EXPECT_EQ(FALastError(h), kFAStatusBeyondImage);
  EXPECT_EQ(FAGetPos(h), 10);
  // Nothing reached the file yet.
  EXPECT_EQ(dir_.ReadFile("eight"), "01234567");
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("eight"), "01ABCDWXYZ");
}

TEST_F(InMemory, AShorterImageLeavesTheRestOfTheFile) {
  dir_.WriteFile("ten", "0123456789");
  FAHandle* h = Open("ten", kMem);
  EXPECT_EQ(FAWrite(h, "AB", 2, kFAFromStart, 0), 2);
  // Setting the size also moves the position to the new end, here from 2 to 4.
  EXPECT_EQ(FASetSize(h, 4), 0);
  EXPECT_EQ(FAGetSize(h), 4);
  EXPECT_EQ(FAGetPos(h), 4);
  EXPECT_EQ(FAClose(h), 0);
  // The write-back puts the four image bytes "AB23" over the start of the file and does not
  // shorten it, so "456789" remains.
  EXPECT_EQ(dir_.ReadFile("ten"), "AB23456789");
}

TEST_F(InMemory, PositionsAreCheckedAgainstTheImage) {
  dir_.WriteFile("six", "abcdef");
  FAHandle* h = Open("six", kMem);
  struct Step {
    int mode;
    int32_t offset;
    int32_t status;
    int32_t position;  // after the step
  };
  // Each step starts from the position the one before left. A refused step keeps it: from 0 a move
  // by -1 fails and stays at 0, then a move by 4 reaches 4.
  const Step steps[] = {
      {kFAFromStart, 6, 0, 6},  // the end itself is a position
      {kFAFromStart, 7, kFAStatusBeyondImage, 6},
      {kFAFromEnd, -6, 0, 0},
      {kFAFromCurrent, -1, kFAStatusNegativePosition, 0},
      {kFAFromCurrent, 4, 0, 4},
      {kFAFromEnd, 1, kFAStatusBeyondImage, 4},
      {3, 0, kStatusBadArgument, 4},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(FASetPos(h, s.mode, s.offset), s.status) << s.mode << "," << s.offset;
    EXPECT_EQ(FAGetPos(h), s.position) << s.mode << "," << s.offset;
  }
  char buf[8];
  // The position 7 is past the end at 6, so the read takes nothing and the reason is found only in
  // the last status.
  EXPECT_EQ(FARead(h, buf, 4, kFAFromStart, 7), 0);
  EXPECT_EQ(FALastError(h), kFAStatusBeyondImage);
  EXPECT_EQ(FASetSize(h, -1), kFAStatusNegativePosition);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(InMemory, ReadsRecordEveryOutcome) {
  dir_.WriteFile("six", "abcdef");
  FAHandle* h = Open("six", kFAOpenRead | kFAOpenInMemory);
  char buf[8] = {};
  // Two bytes are left of the four asked for: the read returns them and still records the end of
  // the file.
  EXPECT_EQ(FARead(h, buf, 4, kFAFromEnd, -2), 2);
  EXPECT_EQ(std::string(buf, 2), "ef");
  EXPECT_EQ(FALastError(h), kStatusEndOfFile);
  // Unlike a file, a complete read in memory records its success.
  EXPECT_EQ(FARead(h, buf, 3, kFAFromStart, 0), 3);
  EXPECT_EQ(FALastError(h), 0);
  EXPECT_EQ(h->transferred, 3);
  // The read before took three bytes from the start, so the position is now at the fourth.
  EXPECT_EQ(FAReadByte(h), 'd');
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(InMemory, GrowingBySetSizeFillsWithZeros) {
  dir_.WriteFile("g", "ab");
  FAHandle* h = Open("g", kMem);
  EXPECT_EQ(FASetSize(h, 5), 0);
  EXPECT_EQ(FAGetPos(h), 5);
  EXPECT_EQ(FAWrite(h, "Z", 1, kFAFromCurrent, 0), 1);
  // A long run of small appends stays in one image.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(FAWrite(h, "q", 1, kFAFromCurrent, 0), 1);
  // Two bytes from the file, three zeros, the 'Z' and 5000 appended bytes.
  EXPECT_EQ(FAGetSize(h), 5006);
  EXPECT_EQ(FAClose(h), 0);
  // The length 6 must be given because the literal holds zeros that would otherwise end it after
  // "ab".
  EXPECT_EQ(dir_.ReadFile("g"), std::string("ab\0\0\0Z", 6) + std::string(5000, 'q'));
}

TEST_F(InMemory, WriteBackOnlyWhenChangedAndAllowed) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool write;
    bool flush_first;
    long system_writes;  // writes that reached the system
    std::string content;
  };
  const Case cases[] = {
      {"unchanged", kMem, false, false, 0, "abc"},
      {"changed", kMem, true, false, 1, "Xbc"},
      {"flushed, then closed", kMem, true, true, 1, "Xbc"},
      {"never written back", kMem | kFAOpenNoWriteBack, true, true, 0, "abc"},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("wb", "abc");
    FAHandle* h = Open("wb", c.flags);
    // Resetting after the open makes the count cover only what the write, flush and close send to
    // the system.
    OsFaultResetIo();
    if (c.write) {
      ASSERT_EQ(FAWrite(h, "X", 1, kFAFromStart, 0), 1);
    }
    if (c.flush_first) {
      EXPECT_EQ(FAFlush(h), 0) << c.what;
      // A flush clears the dirty mark even when write-back is forbidden, and so the close has
      // nothing more to write: one system write, not two.
      EXPECT_FALSE(h->state & kFAStateDirty) << c.what;
      EXPECT_EQ(dir_.ReadFile("wb"), c.content) << c.what;
    }
    EXPECT_EQ(FAClose(h), 0) << c.what;
    EXPECT_EQ(OsFaultIoCount(kOsIoWrite), c.system_writes) << c.what;
    EXPECT_EQ(dir_.ReadFile("wb"), c.content) << c.what;
  }
}

TEST_F(InMemory, AFailedWriteBackIsReportedAndCanBeRetried) {
  dir_.WriteFile("f", "abc");
  FAHandle* h = Open("f", kMem);
  ASSERT_EQ(FAWrite(h, "XYZW", 4, kFAFromStart, 0), 4);
  OsFaultArmIo(kOsIoWrite, {1, false, kOsErrDiskFull, 0});
  EXPECT_EQ(FAFlush(h), kStatusDiskFull);
  // The mark stays set after the failure; it is what makes the close try again.
  EXPECT_TRUE(h->state & kFAStateDirty);
  EXPECT_EQ(dir_.ReadFile("f"), "abc");
  // The close writes it back again, now without a fault.
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("f"), "XYZW");

  // A failing write-back at the close is its result; the handle is released all the same.
  h = Open("f", kMem);
  ASSERT_EQ(FAWrite(h, "1", 1, kFAFromStart, 0), 1);
  OsFaultArmIo(kOsIoWrite, {1, false, 0, 2});  // a short write-back
  EXPECT_EQ(FAClose(h), kStatusDiskFull);
  // The handle is gone after the close, so the status is read through a null handle.
  EXPECT_EQ(FALastError(nullptr), kStatusDiskFull);
  // A read-only open cannot write its changed image back.
  h = Open("f", kFAOpenRead | kFAOpenInMemory);
  // Writing succeeds on a read-only open because it touches only the image; the refusal comes with
  // the write-back at the close.
  ASSERT_EQ(FAWrite(h, "2", 1, kFAFromStart, 0), 1);
  EXPECT_EQ(FAClose(h), kStatusAccessDenied);
}

TEST_F(InMemory, LoadingIntoMemoryLater) {
  dir_.WriteFile("f", "abcdef");
  FAHandle* h = Open("f", kFAOpenReadWrite);
  // Moves away from the start so that the reset of the position by the load can be seen.
  ASSERT_EQ(FASetPos(h, kFAFromStart, 3), 0);
  ASSERT_EQ(FALoadIntoMemory(h), 0);
  EXPECT_TRUE(h->open_flags & kFAOpenInMemory);
  EXPECT_EQ(h->image_size, 6);
  EXPECT_EQ(FAGetPos(h), 0);  // loading starts at the beginning
  EXPECT_EQ(FALoadIntoMemory(h), kStatusBadArgument);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(InMemory, EveryAllocationFailureOfAnOpenIsCleanlyRefused) {
  dir_.WriteFile("f", "abcdef");
  FAFileSpec spec = Spec("f");
  int32_t open_before = FAOpenCount();
  bool opened = false;
  // Fails the first allocation, then the second and so on, until an open gets through without
  // meeting the fault. The bound of 20 ends the loop if that does not happen, and the check after
  // it then fails.
  for (long n = 1; n < 20 && !opened; ++n) {
    OsFaultArmAlloc(n, false);
    FAHandle* h = FAOpen(&spec, kMem);
    // Read before the next line arms the allocator anew, and disarmed before the test itself
    // allocates again.
    bool fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    if (h != nullptr) {
      EXPECT_FALSE(fired);
      EXPECT_EQ(FAClose(h), 0);
      opened = true;
      EXPECT_GE(n, 3) << "the handle and the image are two allocations";
      break;
    }
    EXPECT_TRUE(fired) << n;
    EXPECT_EQ(FALastError(nullptr), kStatusOutOfMemory) << n;
    EXPECT_EQ(FAOpenCount(), open_before) << n;
    EXPECT_EQ(FADelete(&spec), 0) << "the file stayed open after failure " << n;
    // The delete above removed the file, and the next round needs it.
    dir_.WriteFile("f", "abcdef");
  }
  EXPECT_TRUE(opened);
}

// An image that cannot grow takes nothing of the write, which reports the end of the file: the
// bytes had nowhere to go.
TEST_F(InMemory, AFailedGrowthWritesNothing) {
  dir_.WriteFile("f", "ab");
  FAHandle* h = Open("f", kMem);
  OsFaultArmAlloc(1, false);
  EXPECT_EQ(FAWrite(h, "XYZ", 3, kFAFromStart, 1), 0);
  OsFaultArmAlloc(0, false);
  EXPECT_EQ(FALastError(h), kStatusEndOfFile);
  EXPECT_EQ(FAGetSize(h), 2);
  // The position moved to 1 before the image failed to grow, and it stays there although no byte
  // was written.
  EXPECT_EQ(FAGetPos(h), 1);
  EXPECT_FALSE(h->state & kFAStateDirty);
  EXPECT_EQ(FAClose(h), 0);
  EXPECT_EQ(dir_.ReadFile("f"), "ab");
}

TEST_F(InMemory, AFailedLoadClosesTheFile) {
  dir_.WriteFile("f", "abcdef");
  FAFileSpec spec = Spec("f");
  // The first read fails with an error, which becomes the status -30. The second fault below
  // delivers only 3 of the 6 bytes, and such a short load counts as the end of the file.
  OsFaultArmIo(kOsIoRead, {1, false, kOsErrReadFault, 0});
  EXPECT_EQ(FAOpen(&spec, kMem), nullptr);
  EXPECT_EQ(FALastError(nullptr), -30);
  OsFaultArmIo(kOsIoRead, {1, false, 0, 3});
  EXPECT_EQ(FAOpen(&spec, kMem), nullptr);
  EXPECT_EQ(FALastError(nullptr), kStatusEndOfFile);
  EXPECT_EQ(FADelete(&spec), 0);  // nothing holds it open any more
}

}  // namespace
}  // namespace korva
