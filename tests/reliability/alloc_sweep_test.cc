// The allocation sweep over the demo session: the start-up that builds the dictionary, then every
// command of the catalogue. For every N the N-th allocation of the plug-in fails, once and then
// from the N-th on, until a run in which no allocation failed. Each run must:
//  - answer exactly as the fault-free run up to the call during which the allocation failed;
//  - answer in that call what the fault-free run answered or a status that the call documents
//    for memory it could not obtain;
//  - keep the host's rules and leave no block of the plug-in behind once the shut-down ran;
//  - leave the process able to run the whole session again, answering as the fault-free run.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "entry/commands.h"
#include "host/catalogue.h"
#include "korva/status.h"
#include "platform/platform.h"
#include "records/status.h"
#include "reliability/demo_session.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

// The statuses a command may answer when the plug-in's memory runs out, beside its own answer.
std::set<int32_t> MemoryStatuses(const std::string& command) {
  static const std::map<std::string, std::set<int32_t>> kTable = {
      // The work buffers; a dictionary that could not be built is not reported.
      {"CmdStartup", {kStatusNoWorkBuffers}},
      // Field access reports any dictionary failure as a missing entry.
      {"CmdGetFieldValue", {kStatusNoDictionaryEntry}},
      {"CmdSetFieldValue", {kStatusNoDictionaryEntry}},
      // No iterator: no paths, status 0.
      {"CmdListFields", {kStatusOutOfMemory, 0}},
      {"CmdWriteMasterDetail", {kStatusNoDetailMemory, kStatusOutOfMemory}},
  };
  auto it = kTable.find(command);
  if (it != kTable.end()) return it->second;
  return {kStatusOutOfMemory};
}

class AllocSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    baseline_ = Clean();
    ASSERT_EQ(baseline_.errors, "");
    ASSERT_EQ(baseline_.leaked_blocks, 0);
    ASSERT_FALSE(baseline_.dictionary.empty());
    // The session calls every command of the catalogue.
    std::set<std::string> called;
    for (const SessionCall& c : baseline_.calls) called.insert(c.command);
    for (const host::CommandSpec& c : host::Catalogue()) {
      EXPECT_EQ(called.count(c.name), 1u) << c.name << " is not in the session";
    }
    ASSERT_GT(allocations_, 0);
  }

  SessionRun Clean() {
    SessionRun run = session_.Run([] { OsFaultArmAlloc(0, false); }, [] { return false; },
                                  [this] { allocations_ = OsFaultAllocCount(); });
    return run;
  }

  // Runs the sweep in one mode; returns the number of points swept.
  long Sweep(bool persistent) {
    long n = 1;
    for (;; ++n) {
      SessionRun run =
          session_.Run([&] { OsFaultArmAlloc(n, persistent); }, [] { return OsFaultAllocFired(); },
                       [] { OsFaultArmAlloc(0, false); });
      if (run.first_faulted < 0) break;  // the run went by without a failure: the sweep is over
      const std::string where = std::string(persistent ? "from" : "only") + " allocation " +
                                std::to_string(n) + " failing: ";
      ExpectSoundRun(baseline_, run, where, MemoryStatuses);
      if (::testing::Test::HasFailure()) break;
      const std::string again = DifferenceFrom(baseline_, Clean());
      EXPECT_EQ(again, "") << "the session after failing allocation " << n;
      if (::testing::Test::HasFailure()) break;
    }
    return n - 1;
  }

  DemoSession session_;
  SessionRun baseline_;
  long allocations_ = 0;
};

TEST_F(AllocSweep, EveryAllocationFailingOnce) {
  const long points = Sweep(false);
  EXPECT_EQ(points, allocations_);
  std::printf("allocation sweep, once: %ld points\n", points);
}

TEST_F(AllocSweep, EveryAllocationFailingFromThenOn) {
  const long points = Sweep(true);
  EXPECT_EQ(points, allocations_);
  std::printf("allocation sweep, from then on: %ld points\n", points);
}

}  // namespace
}  // namespace korva::testing
