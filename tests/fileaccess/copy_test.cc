/*
 * Exercises FACopy on small files in a temporary folder: chunk sizes, progress calls, destination
 * flags and failures. The copy tests write a source through the fixture, run the copy between two
 * specifications, then check the status and usually the bytes left in the destination. OnProgress
 * is the callback handed to FACopy and writes what it is told into a Progress passed as its
 * argument. The I/O and allocation seams are global state, so the tests that arm them disarm them
 * again in every round.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "fileaccess/fa_testing.h"
#include "fileaccess/fileaccess.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

TEST(FACopyChunkSize, RequestsAreBounded) {
  const std::pair<int32_t, int32_t> cases[] = {
      {1, 1},       {4096, 4096},  {2097152, 2097152},   {2097153, 2097152}, {INT32_MAX, 2097152},
      {0, 1048576}, {-1, 1997152}, {INT32_MIN, 1997152},
  };
  for (const auto& [requested, used] : cases) {
    EXPECT_EQ(FACopyChunkSize(requested), used) << requested;
  }
}

// Records the progress calls and answers `stop_at` (0-based call number) with non-zero.
struct Progress {
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The default of -1 matches no call, as call numbers start at 0, so such a copy runs to its end.
  int stop_at = -1;
};
int32_t OnProgress(void* arg, int32_t done, int32_t total) {
  Progress* p = static_cast<Progress*>(arg);
  p->calls.emplace_back(done, total);
  // The call is recorded before this test, so size() - 1 is its own number: with stop_at 1 the
  // second call answers 1.
  return static_cast<int>(p->calls.size()) - 1 == p->stop_at ? 1 : 0;
}

using Calls = std::vector<std::pair<int32_t, int32_t>>;

class Copy : public testing::FATest {};

TEST_F(Copy, ProgressIsToldBeforeTheFirstChunkAndAfterEachOne) {
  struct Case {
    std::string source;
    int32_t chunk;
    Calls calls;
  };
  // Ten bytes in chunks of 4 report running totals 4, 8 and 10. An exact multiple gets no extra
  // call at the end, and an empty source gets just the opening -1.
  const Case cases[] = {
      {"0123456789", 4, {{-1, 10}, {4, 10}, {8, 10}, {10, 10}}},
      {"01234567", 4, {{-1, 8}, {4, 8}, {8, 8}}},
      {"0123", 100, {{-1, 4}, {4, 4}}},
      {"", 4, {{-1, 0}}},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("src", c.source);
    FAFileSpec src = Spec("src"), dst = Spec("dst");
    // With flags 0 an existing destination is refused, so the previous round's file has to go. In
    // the first round there is none, which FADelete counts as success.
    FADelete(&dst);
    Progress p;
    EXPECT_EQ(FACopy(&dst, &src, 0, c.chunk, &OnProgress, &p), 0) << c.source;
    EXPECT_EQ(p.calls, c.calls) << c.source;
    EXPECT_EQ(dir_.ReadFile("dst"), c.source);
  }
}

TEST_F(Copy, ANonZeroAnswerStops) {
  const std::string source = "0123456789";
  for (int stop_at = 0; stop_at < 3; ++stop_at) {
    dir_.WriteFile("src", source);
    FAFileSpec src = Spec("src"), dst = Spec("dst");
    Progress p;
    p.stop_at = stop_at;
    // Replacing is needed because each round leaves a partial destination. Stopping at call 0
    // leaves 0 bytes, at call 1 leaves 4, at call 2 leaves 8.
    EXPECT_EQ(FACopy(&dst, &src, kFACreateReplace, 4, &OnProgress, &p), kStatusStopped);
    EXPECT_EQ(p.calls.size(), static_cast<size_t>(stop_at + 1));
    // What was copied before the stop stays in the destination.
    EXPECT_EQ(dir_.ReadFile("dst"), source.substr(0, 4 * stop_at)) << stop_at;
  }
}

TEST_F(Copy, DestinationFlags) {
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t status;
    std::string content;
  };
  const Case cases[] = {
      {"an existing destination is kept", 0, kStatusFileExists, "old"},
      {"replace", kFACreateReplace, 0, "new"},
      {"append", kFACreateAppend, 0, "oldnew"},
  };
  for (const Case& c : cases) {
    dir_.WriteFile("src", "new");
    dir_.WriteFile("dst", "old");
    FAFileSpec src = Spec("src"), dst = Spec("dst");
    EXPECT_EQ(FACopy(&dst, &src, c.flags, 0, nullptr, nullptr), c.status) << c.what;
    EXPECT_EQ(dir_.ReadFile("dst"), c.content) << c.what;
  }
}

TEST_F(Copy, AMissingSourceLeavesTheDestinationAlone) {
  dir_.WriteFile("dst", "keep");
  FAFileSpec src = Spec("missing"), dst = Spec("dst"), fresh = Spec("fresh");
  // Even with the replace flag the old content survives, so a missing source must be noticed
  // before the destination is touched.
  EXPECT_EQ(FACopy(&dst, &src, kFACreateReplace, 0, nullptr, nullptr), kStatusFileNotFound);
  EXPECT_EQ(dir_.ReadFile("dst"), "keep");
  EXPECT_EQ(FACopy(&fresh, &src, 0, 0, nullptr, nullptr), kStatusFileNotFound);
  EXPECT_FALSE(dir_.Exists("fresh"));
  EXPECT_EQ(FACopy(nullptr, &src, 0, 0, nullptr, nullptr), kStatusBadArgument);
}

TEST_F(Copy, FaultsOfReadsAndWritesAreTheResult) {
  struct Case {
    OsIoOp op;
    OsIoFault fault;
    int32_t status;
  };
  const Case cases[] = {
      {kOsIoRead, {2, false, kOsErrReadFault, 0}, -30},
      {kOsIoWrite, {2, false, kOsErrDiskFull, 0}, kStatusDiskFull},
      {kOsIoWrite, {1, false, 0, 1}, kStatusDiskFull},  // a short write
  };
  for (const Case& c : cases) {
    dir_.WriteFile("src", "0123456789");
    FAFileSpec src = Spec("src"), dst = Spec("dst");
    OsFaultResetIo();
    // Armed after the source is written. Neither of the disk-full cases needs the system to report
    // an error: a write that moves 1 byte of 4 gives the same status.
    OsFaultArmIo(c.op, c.fault);
    EXPECT_EQ(FACopy(&dst, &src, kFACreateReplace, 4, nullptr, nullptr), c.status);
    OsFaultResetIo();
  }
}

TEST_F(Copy, EveryAllocationFailureIsOutOfMemory) {
  dir_.WriteFile("src", "0123456789");
  FAFileSpec src = Spec("src"), dst = Spec("dst");
  int32_t status = -1;
  long n = 1;
  // Fails the first allocation, then the second, and so on, until a copy finishes without reaching
  // the armed one. The bound of 20 ends the loop if that never happens, and the status check below
  // then fails.
  for (; n < 20; ++n) {
    OsFaultArmAlloc(n, false);
    status = FACopy(&dst, &src, kFACreateReplace, 4, nullptr, nullptr);
    bool fired = OsFaultAllocFired();
    OsFaultArmAlloc(0, false);
    if (!fired) break;
    EXPECT_EQ(status, kStatusOutOfMemory) << n;
  }
  EXPECT_EQ(status, 0);
  // Allocations 1 to 3 fired, so the fourth round is the one that ran clear.
  EXPECT_EQ(n, 4) << "the two handles and the chunk";
  EXPECT_EQ(dir_.ReadFile("dst"), "0123456789");
}

}  // namespace
}  // namespace korva
