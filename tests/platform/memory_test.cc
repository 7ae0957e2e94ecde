/*
 * Checks allocation calls with failures armed, the count of live blocks, and a local time that can
 * be pinned. Arming restarts the call count and stays in force past the end of a test, so the
 * tests that arm finish by passing nth 0. The pinned time is likewise cleared by passing null.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

TEST(AllocationSeam, FailsTheNthCallOnceOrPersistently) {
  struct Case {
    long nth;
    bool persistent;
    bool expect_ok[4];
  };
  const Case cases[] = {
      {0, false, {true, true, true, true}},
      {1, false, {false, true, true, true}},
      {3, false, {true, true, false, true}},
      {2, true, {true, false, false, false}},
  };
  // Row {3, false} lets calls 1 and 2 through, fails the 3rd and lets the 4th through; with {2,
  // true} calls 2 to 4 all fail.
  for (const Case& c : cases) {
    OsFaultArmAlloc(c.nth, c.persistent);
    for (int i = 0; i < 4; ++i) {
      void* p = OsAlloc(16);
      EXPECT_EQ(p != nullptr, c.expect_ok[i]) << "nth " << c.nth << " call " << i + 1;
      OsFree(p);
    }
    EXPECT_EQ(OsFaultAllocCount(), 4);
    // Compared as a yes or no: {2, true} fails three calls, yet the expected value is just true.
    EXPECT_EQ(OsFaultAllocFired(), c.nth != 0);
  }
  OsFaultArmAlloc(0, false);
}

TEST(AllocationSeam, FailedReallocKeepsTheBlock) {
  char* p = static_cast<char*>(OsAllocClear(8));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[7], 0);
  p[0] = 'k';
  OsFaultArmAlloc(1, false);
  EXPECT_EQ(OsRealloc(p, 4096), nullptr);
  EXPECT_EQ(p[0], 'k');
  // The one-shot failure is spent, so this call succeeds; from here q owns the block and p must
  // not be used.
  char* q = static_cast<char*>(OsRealloc(p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 'k');
  OsFree(q);
  OsFaultArmAlloc(0, false);
}

TEST(AllocationSeam, CountsTheBlocksAlive) {
  const long before = OsAllocLiveBlocks();
  void* a = OsAlloc(16);
  void* b = OsAllocClear(0);  // a block of size 0 is a block too
  void* c = OsRealloc(nullptr, 32);
  ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
  EXPECT_EQ(OsAllocLiveBlocks(), before + 3);
  // Resizing moves a block but does not make a new one; a failed resize keeps it.
  c = OsRealloc(c, 4096);
  ASSERT_NE(c, nullptr);
  OsFaultArmAlloc(1, true);
  EXPECT_EQ(OsRealloc(c, 8192), nullptr);
  EXPECT_EQ(OsAlloc(8), nullptr);  // a failed allocation counts nothing
  OsFaultArmAlloc(0, false);
  EXPECT_EQ(OsAllocLiveBlocks(), before + 3);
  OsFree(a);
  OsFree(b);
  // Freeing null must not lower the count, or it would end one below the starting value.
  OsFree(nullptr);
  OsFree(c);
  EXPECT_EQ(OsAllocLiveBlocks(), before);
}

TEST(LocalTime, FixedTimeIsAnsweredUntilCleared) {
  OsLocalTime fixed{2026, 12, 18, 5, 8, 51, 45, 123};
  OsSetFixedLocalTime(&fixed);
  OsLocalTime t{};
  OsGetLocalTime(&t);
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.millisecond, 123);
  OsSetFixedLocalTime(nullptr);
  OsGetLocalTime(&t);
  EXPECT_GE(t.year, 2024);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
}

}  // namespace
}  // namespace korva
