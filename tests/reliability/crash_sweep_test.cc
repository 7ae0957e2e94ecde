// The crash sweep over a journaled storage file. One workload of four commits changes a storage
// file of stored files in every way its users do: a stored file written in place and another
// extended, the index of a stored file's own cluster filled and partly emptied, a resource file
// inside the storage file (through the store interface) given and relieved of resources, a
// stored file deleted and another made, and the close that commits last.
//
// A fault-free run counts the workload's writes and where each commit's writes begin and end.
// Then, for every write k and each of three crashes at it (every write from the k-th on lost; the
// k-th torn in half and every later one lost; the k-th and every later one lost together with
// everything each file received since its last flush), the storage file is abandoned as the crash
// left it and opened again with journaling. That open must succeed, roll back to the last commit
// whose writes ended before k (or to the one being made at k, when its writes had begun), be
// sound by the whole-file check, and stay so through a close and another open. For every seventh
// crash point whose journal held images, the rollback itself is crashed at its writes (all three
// ways, in turn; about a dozen of them, the last ones always), and the open after that must
// give the same.
//
// The workload is the long one: its second commit rewrites a stored file of 480 kB in place, so
// that it makes well over a thousand writes. KORVA_CRASH_SWEEP_STRIDE=n sweeps every n-th write
// only, together with the first and last writes of every commit (where its commit point lies);
// the test suite's default is 12, and KORVA_CRASH_SWEEP_STRIDE=1 sweeps every write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "reliability/journaled_workload.h"
#include "reliability/run_folder.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

class CrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_GE(StoreInit(), 0);
    StoreSetJournalOptions(0);
    OsFaultResetIo();
    path_ = dir_.Native("store.bjm");
    journal_ = storage_test::JournalOf(path_);
    spec_ = SpecOf(path_);
    MakeBase();
  }
  void TearDown() override {
    OsFaultResetIo();
    StoreSetJournalOptions(0);
  }

  void MakeBase() {
    MakeWorkloadBase(&spec_, Workload::kLong);
    base_ = ReadAll(path_);
    ASSERT_FALSE(std::filesystem::exists(journal_));
  }

  void Restore(const std::string& store, const std::string& journal) {
    WriteAll(path_, store);
    std::error_code ec;
    std::filesystem::remove(journal_, ec);
    if (!journal.empty()) WriteAll(journal_, journal);
  }

  // Opens with journaling, runs phases 1 ... `phases` and closes normally (the last commit).
  int32_t RunPhases(int phases) {
    auto file = std::make_unique<StorageFile>();
    int32_t status = StoreOpen(file.get(), &spec_, kStoreJournal);
    if (status != kStatusOk) return status;
    for (int p = 1; p <= phases; ++p) Phase(file.get(), p, nullptr, Workload::kLong);
    return StoreClose(file.get());
  }

  // Opens with journaling (rolling back what a crash left) and reads the state.
  int32_t Recover(State* state, std::string* check) {
    auto file = std::make_unique<StorageFile>();
    int32_t status = StoreOpen(file.get(), &spec_, kStoreJournal);
    if (status != kStatusOk) return status;
    status = ReadState(file.get(), state);
    *check = CheckLines(file.get());
    const int32_t closed = StoreClose(file.get());
    return status != kStatusOk ? status : closed;
  }

  // Abandons an open storage file the way a crash leaves it: nothing more reaches the disk (every
  // write after the crash is dropped) and the journal stays.
  void Abandon(StorageFile* file) {
    OsFaultDropWritesAfter(0);
    CloseKeepingTheJournal(file);
    OsFaultResetIo();
  }

  // Closes with the journal file kept (a crash cannot delete it), the other options as they are.
  static void CloseKeepingTheJournal(StorageFile* file) {
    const uint32_t options = StoreSetJournalOptions(0);
    StoreSetJournalOptions(options | kJournalKeepFile);
    StoreClose(file);
    StoreSetJournalOptions(options);
  }

  // The sweep with the journal options `options`, every `default_stride`-th write unless
  // KORVA_CRASH_SWEEP_STRIDE says otherwise.
  void Sweep(uint32_t options, long default_stride);

  RunFolder dir_;
  std::string path_, journal_;
  FAFileSpec spec_{};
  std::string base_;
};

struct Mode {
  const char* name;
  OsCrashMode mode;
};
constexpr Mode kModes[] = {{"later writes lost", kOsCrashLoseLater},
                           {"the write torn", kOsCrashTornWrite},
                           {"unflushed writes lost", kOsCrashLoseUnflushed}};

void CrashSweep::Sweep(uint32_t options, long default_stride) {
  const char* env = std::getenv("KORVA_CRASH_SWEEP_STRIDE");
  const long stride = env != nullptr && std::atol(env) > 0 ? std::atol(env) : default_stride;
  StoreSetJournalOptions(options);

  // The states after each commit, each from a fault-free run of that many phases.
  std::vector<State> states(kCommits + 1);
  for (int c = 0; c <= kCommits; ++c) {
    Restore(base_, "");
    if (c > 0) {
      ASSERT_EQ(RunPhases(c), kStatusOk) << "phases up to " << c;
    }
    std::string check;
    ASSERT_EQ(Recover(&states[c], &check), kStatusOk);
    ASSERT_EQ(check, "") << "after commit " << c;
  }
  for (int c = 1; c <= kCommits; ++c) {
    ASSERT_FALSE(states[c] == states[c - 1]) << "commit " << c << " changes nothing";
  }

  // The counting run: where each commit's writes begin and end.
  Restore(base_, "");
  std::vector<long> begin(kCommits + 1, 0), end(kCommits + 1, 0);
  long writes = 0;
  {
    auto file = std::make_unique<StorageFile>();
    ASSERT_EQ(StoreOpen(file.get(), &spec_, kStoreJournal), kStatusOk);
    OsFaultResetIo();
    for (int p = 1; p <= kCommits; ++p) {
      begin[p] = OsFaultIoCount(kOsIoWrite);
      Phase(file.get(), p, nullptr, Workload::kLong);
      if (p == kCommits) {
        ASSERT_EQ(StoreClose(file.get()), kStatusOk);
      }
      end[p] = OsFaultIoCount(kOsIoWrite);
    }
    writes = OsFaultIoCount(kOsIoWrite);
  }
  ASSERT_GT(writes, 1000);

  // The writes swept: every stride-th, and the first and last few of every commit.
  std::vector<bool> swept(writes + 1, false);
  for (long k = 1; k <= writes; k += stride) swept[k] = true;
  for (int p = 1; p <= kCommits; ++p) {
    for (long k = begin[p] + 1; k <= std::min(begin[p] + 3, end[p]); ++k) swept[k] = true;
    for (long k = std::max(begin[p] + 1, end[p] - 5); k <= end[p]; ++k) swept[k] = true;
  }

  long points = 0, rollback_points = 0, rollback_turn = 0;
  bool every_mode = true;
  for (const Mode& m : kModes) {
    if (!OsFaultCrashAt(0, m.mode)) {
      // Only the POSIX implementation is bound to carry out every way of crashing.
#ifndef _WIN32
      ADD_FAILURE() << m.name << ": this platform cannot crash this way";
#endif
      std::printf("crash sweep, %s: not carried out by this platform\n", m.name);
      every_mode = false;
      continue;
    }
    long swept_here = 0;
    for (long k = 1; k <= writes; ++k) {
      if (!swept[k]) continue;
      const std::string where = std::string(m.name) + " at write " + std::to_string(k) + ": ";
      Restore(base_, "");
      auto file = std::make_unique<StorageFile>();
      ASSERT_EQ(StoreOpen(file.get(), &spec_, kStoreJournal), kStatusOk) << where;
      OsFaultResetIo();
      ASSERT_TRUE(OsFaultCrashAt(k, m.mode)) << where << "the platform cannot crash this way";
      // Once crashed, the rest of the workload would reach nothing: it is left out.
      for (int p = 1; p <= kCommits && !OsFaultCrashed(); ++p) {
        Phase(file.get(), p, nullptr, Workload::kLong);
      }
      // The close is the last commit. A crash cannot delete the journal after it, so the close
      // keeps it (the journal's deletion is no write: the counts stay those of the counting run).
      CloseKeepingTheJournal(file.get());
      const bool crashed = OsFaultCrashed();
      OsFaultResetIo();
      ASSERT_TRUE(crashed) << where << "the crash did not happen";
      ++points;
      ++swept_here;

      // The commits whose writes all came before the crash are kept; the one whose writes had
      // begun may be kept too.
      int done = 0;
      while (done < kCommits && end[done + 1] < k) ++done;
      const bool next_possible = done < kCommits && begin[done + 1] < k;
      auto allowed = [&](const State& s) {
        return s == states[done] || (next_possible && s == states[done + 1]);
      };
      const std::string crashed_store = ReadAll(path_);
      const std::string crashed_journal = ReadAll(journal_);

      State got;
      std::string check;
      ASSERT_EQ(Recover(&got, &check), kStatusOk) << where;
      EXPECT_TRUE(allowed(got)) << where << "got " << Describe(got) << ", commit " << done << " is "
                                << Describe(states[done]);
      EXPECT_EQ(check, "") << where;
      // The rolled-back file stays as it is.
      State again;
      ASSERT_EQ(Recover(&again, &check), kStatusOk) << where;
      EXPECT_TRUE(again == got) << where << "a second open changed the file";
      if (HasFailure()) return;

      // Crashes during the rollback itself.
      if (crashed_journal.empty() || ++rollback_turn % 7 != 0) continue;
      // The writes of the journaled open that rolls back.
      Restore(crashed_store, crashed_journal);
      long recovery_writes = 0;
      {
        auto counted = std::make_unique<StorageFile>();
        OsFaultResetIo();
        ASSERT_EQ(StoreOpen(counted.get(), &spec_, kStoreJournal), kStatusOk) << where;
        recovery_writes = OsFaultIoCount(kOsIoWrite);
        ASSERT_EQ(StoreClose(counted.get()), kStatusOk) << where;
      }
      // About a dozen of the rollback's writes: evenly spread, and its last ones (the header).
      const long j_step = std::max(1L, recovery_writes / 8);
      for (long j = 1; j <= recovery_writes; ++j) {
        if ((j - 1) % j_step != 0 && j + 3 < recovery_writes) continue;
        const Mode* m2p = &kModes[(j + k) % 3];
        if (!OsFaultCrashAt(0, m2p->mode)) m2p = &kModes[0];
        const Mode& m2 = *m2p;
        const std::string where2 = where + "then the rollback crashed (" + m2.name +
                                   ") at its write " + std::to_string(j) + ": ";
        Restore(crashed_store, crashed_journal);
        OsFaultResetIo();
        ASSERT_TRUE(OsFaultCrashAt(j, m2.mode));
        auto during = std::make_unique<StorageFile>();
        const int32_t opened = StoreOpen(during.get(), &spec_, kStoreJournal);
        const bool crashed_during = OsFaultCrashed();
        if (opened == kStatusOk) {
          Abandon(during.get());
        } else {
          OsFaultResetIo();
        }
        ASSERT_TRUE(crashed_during) << where2 << "the crash did not happen";
        ++rollback_points;
        ASSERT_EQ(Recover(&got, &check), kStatusOk) << where2;
        EXPECT_TRUE(allowed(got)) << where2 << "got " << Describe(got);
        EXPECT_EQ(check, "") << where2;
        if (HasFailure()) return;
      }
    }
    std::printf("crash sweep, %s: %ld points\n", m.name, swept_here);
  }
  std::printf(
      "crash sweep (journal options %u): %ld writes, %ld crash points, %ld crashes during a "
      "rollback\n",
      options, writes, points, rollback_points);
  if (stride == 1 && every_mode) {
    EXPECT_EQ(points, 3 * writes);
  }
}

TEST_F(CrashSweep, EveryWriteOfFourCommitsCrashedThreeWays) {
  Sweep(0, 12);
}

// The journal keeping every interval's images (not emptied at a commit): the rollback must still
// take only the interrupted interval's. A coarser sweep of the same workload.
TEST_F(CrashSweep, WithImagesKeptAcrossCommits) {
  Sweep(kJournalKeepImages, 36);
}

}  // namespace
}  // namespace korva::testing
