// The I/O sweep over the demo session (the start-up that builds the dictionary, then every
// command of the catalogue): for every N the N-th read or write of the plug-in fails with an
// error or moves fewer bytes than asked, once and then from the N-th on, until a run in which no
// call was touched. (The session flushes nothing: the dictionary is a plain resource file.) Each
// run is judged as in the allocation sweep (demo_session.h: ExpectSoundRun), then the whole session
// must run again answering as the fault-free run.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "korva/status.h"
#include "platform/platform.h"
#include "records/status.h"
#include "reliability/demo_session.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

struct IoConfig {
  const char* name;
  OsIoOp op;
  uint32_t error;     // 0: a short transfer
  uint32_t short_to;  // bytes moved by a short transfer
  bool persistent;
};

void PrintTo(const IoConfig& c, std::ostream* os) {
  *os << c.name;
}

// The statuses a command may answer when a file operation fails with `error` (0: cut short).
AllowedStatuses IoStatuses(uint32_t error) {
  return [error](const std::string& command) -> std::set<int32_t> {
    // The start-up does not report a dictionary it could not open or build.
    if (command == "CmdStartup") return {};
    // Field access reports any dictionary failure as a missing entry.
    if (command == "CmdGetFieldValue" || command == "CmdSetFieldValue") {
      return {kStatusNoDictionaryEntry};
    }
    const int32_t failed = error != 0 ? -static_cast<int32_t>(error) : kStatusEndOfFile;
    return {failed, kStatusEndOfFile};
  };
}

class IoSweep : public ::testing::TestWithParam<IoConfig> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(session_.ok());
    baseline_ = Clean();
    ASSERT_EQ(baseline_.errors, "");
    ASSERT_FALSE(baseline_.dictionary.empty());
  }

  SessionRun Clean() {
    const OsIoOp op = GetParam().op;
    return session_.Run([] { OsFaultResetIo(); }, [] { return false; },
                        [this, op] { calls_ = OsFaultIoCount(op); });
  }

  DemoSession session_;
  SessionRun baseline_;
  long calls_ = 0;
};

TEST_P(IoSweep, EveryCallFailsInTurn) {
  const IoConfig c = GetParam();
  const long total = calls_;
  ASSERT_GT(total, 0) << "the session makes no such call";
  long n = 1;
  for (;; ++n) {
    SessionRun run = session_.Run(
        [&] {
          OsFaultResetIo();
          OsFaultArmIo(c.op, {n, c.persistent, c.error, c.short_to});
        },
        [] { return OsFaultIoFired() > 0; }, [] { OsFaultResetIo(); });
    if (run.first_faulted < 0) break;
    ExpectSoundRun(baseline_, run, std::string(c.name) + " at call " + std::to_string(n) + ": ",
                   IoStatuses(c.error));
    if (HasFailure()) break;
    EXPECT_EQ(DifferenceFrom(baseline_, Clean()), "") << "the session after call " << n;
    if (HasFailure()) break;
  }
  EXPECT_EQ(n - 1, total);
  std::printf("I/O sweep, %s: %ld points\n", c.name, n - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, IoSweep,
    ::testing::Values(IoConfig{"read_fails_once", kOsIoRead, kOsErrReadFault, 0, false},
                      IoConfig{"read_fails_from_then_on", kOsIoRead, kOsErrReadFault, 0, true},
                      IoConfig{"read_cut_short_once", kOsIoRead, 0, 1, false},
                      IoConfig{"write_fails_once", kOsIoWrite, kOsErrDiskFull, 0, false},
                      IoConfig{"write_fails_from_then_on", kOsIoWrite, kOsErrDiskFull, 0, true},
                      IoConfig{"write_cut_short_once", kOsIoWrite, 0, 1, false}),
    [](const ::testing::TestParamInfo<IoConfig>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korva::testing
