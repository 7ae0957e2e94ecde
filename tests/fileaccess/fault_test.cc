// The I/O fault seam as file access and the layers above it see it.
#include <gtest/gtest.h>

#include <string>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

class Faults : public testing::FATest {};

// Each fault is met twice, once by the counting call, which returns the bytes moved, and once by
// the exact call, which returns the status.
TEST_F(Faults, SystemFaultsBecomeTheLastStatus) {
  struct Case {
    const char* what;
    OsIoOp op;
    OsIoFault fault;
    int32_t moved;   // bytes the transfer reports (4 asked)
    int32_t status;  // FALastError after it
  };
  // A short transfer carries no system error, so the direction decides: 3 of 4 bytes read means
  // end of file, 1 of 4 written means disk full.
  const Case cases[] = {
      {"read fault", kOsIoRead, {1, false, kOsErrReadFault, 0}, 0, -30},
      {"short read", kOsIoRead, {1, false, 0, 3}, 3, kStatusEndOfFile},
      {"disk full", kOsIoWrite, {1, false, kOsErrDiskFull, 0}, 0, kStatusDiskFull},
      {"access denied", kOsIoWrite, {1, false, kOsErrAccessDenied, 0}, 0, kStatusAccessDenied},
      {"short write", kOsIoWrite, {1, false, 0, 1}, 1, kStatusDiskFull},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("f", "abcdefgh");
    FAFileSpec spec = Spec("f");
    FAHandle* h = FAOpen(&spec, kFAOpenReadWrite);
    ASSERT_NE(h, nullptr);
    OsFaultResetIo();
    // Armed only after the open, so that the fault meets the transfer under test.
    OsFaultArmIo(c.op, c.fault);
    char buf[4];
    int32_t moved = c.op == kOsIoRead ? FARead(h, buf, 4, kFAFromStart, 0)
                                      : FAWrite(h, "WXYZ", 4, kFAFromStart, 0);
    EXPECT_EQ(moved, c.moved) << c.what;
    EXPECT_EQ(h->transferred, c.moved) << c.what;
    EXPECT_EQ(FALastError(h), c.status) << c.what;
    EXPECT_EQ(FALastError(nullptr), c.status) << c.what;
    // The exact forms report the same.
    OsFaultResetIo();
    // The first transfer has used up the fault, so it is armed afresh for the exact form.
    OsFaultArmIo(c.op, c.fault);
    int32_t exact = c.op == kOsIoRead ? FAReadExact(h, buf, 4, kFAFromStart, 0)
                                      : FAWriteExact(h, "WXYZ", 4, kFAFromStart, 0);
    EXPECT_EQ(exact, c.status) << c.what;
    EXPECT_EQ(FAClose(h), 0);
  }
}

TEST_F(Faults, AFailedFlushKeepsTheHandleDirty) {
  dir_.WriteFile("f", "");
  FAFileSpec spec = Spec("f");
  FAHandle* h = FAOpen(&spec, kFAOpenReadWrite);
  ASSERT_EQ(FAWrite(h, "abc", 3, kFAFromStart, 0), 3);
  OsFaultArmIo(kOsIoFlush, {1, false, kOsErrWriteFault, 0});
  EXPECT_EQ(FAFlush(h), -29);
  // The data is not known to be on disk yet. Clearing the bit here would make the next flush skip
  // the system and lose the error.
  EXPECT_TRUE(h->state & kFAStateDirty);
  EXPECT_EQ(FAFlush(h), 0);
  EXPECT_FALSE(h->state & kFAStateDirty);
  // Counted after the successful flush, so an unchanged count shows that a flush of a handle that
  // is not dirty stays inside the layer.
  long flushes = OsFaultIoCount(kOsIoFlush);
  EXPECT_EQ(FAFlush(h), 0);  // nothing written since: the system is not asked again
  EXPECT_EQ(OsFaultIoCount(kOsIoFlush), flushes);
  EXPECT_EQ(FAClose(h), 0);
}

TEST_F(Faults, ACrashAfterTheNthWriteKeepsOnlyWhatCameBefore) {
  dir_.WriteFile("journal", "");
  FAFileSpec spec = Spec("journal");
  FAHandle* h = FAOpen(&spec, kFAOpenReadWrite);
  // Two writes get through; later changes are dropped while their callers still see success.
  OsFaultDropWritesAfter(2);
  const char* blocks[] = {"one.", "two.", "three.", "four."};
  for (const char* b : blocks) {
    int32_t n = static_cast<int32_t>(std::string(b).size());
    EXPECT_EQ(FAWrite(h, b, n, kFAFromCurrent, 0), n);  // every write reports success
  }
  EXPECT_EQ(FASetSize(h, 0), 0);  // dropped as well
  EXPECT_EQ(FAFlush(h), 0);
  EXPECT_EQ(FAClose(h), 0);
  // These are the writes of "three." and "four."; the dropped size change is not in this count.
  EXPECT_EQ(OsFaultIoDropped(), 2);
  OsFaultResetIo();
  // After the "crash" the file holds what was written before it.
  h = FAOpen(&spec, kFAOpenRead | kFAOpenInMemory);
  ASSERT_NE(h, nullptr);
  char buf[32] = {};
  // The two surviving blocks are 4 bytes each. Had the size change taken effect, nothing would be
  // left to read.
  EXPECT_EQ(FARead(h, buf, sizeof buf, kFAFromStart, 0), 8);
  EXPECT_EQ(std::string(buf), "one.two.");
  EXPECT_EQ(FAClose(h), 0);
}

}  // namespace
}  // namespace korva
