// The storage engine under allocation and I/O faults at the platform's seams (so through file
// access beneath the engine's file door): a workload that creates a block file, opens it, defines
// an index, inserts and deletes entries written through at the end of each change, closes it, and
// opens it again for more changes. For every N the N-th allocation, read, write or flush fails
// (an error, or a transfer cut short), once or from the N-th on, until a run that no fault
// touched. Every run must answer 0 or a documented failure at its first failing step (later ones
// may answer its consequences), leave no block of the plug-in behind and release the block cache;
// what is left on disk must open (or be refused) cleanly and check without a crash. Where the
// engine promises more without a journal, that promise is checked too: after a write or a flush
// that failed once, the index is sound and holds every change that was answered 0 (and nothing
// deleted with 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "platform/platform.h"
#include "reliability/fault_config.h"
#include "reliability/journaled_workload.h"
#include "reliability/run_folder.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/store.h"
#include "testing/os_seam.h"

namespace korva::testing {
namespace {

std::string Key4(uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
}

// What the index holds for a key after a run: present or absent when the last change of it was
// answered 0, unknown when it failed.
enum class Known { kPresent, kAbsent, kUnknown };

struct Workload {
  std::vector<int32_t> statuses;  // every step's answer
  std::map<uint32_t, Known> keys;
  bool created = false;  // the file and its index exist
};

// The statuses a step may answer when a fault acts (a block the allocation could not have, for
// whatever reason, is reported as kIdxNoBlock).
std::set<int32_t> Allowed(const FaultConfig& c) {
  std::set<int32_t> allowed = {kStatusOk, kStatusOutOfMemory, kStatusEndOfFile, kIdxNoBlock};
  if (c.error != 0) allowed.insert(-static_cast<int32_t>(c.error));
  // A resource file cannot build the record it adds (resources/resfile.h).
  if (c.seam == Seam::kAlloc) allowed.insert(kSRStatusNoRecordBlock);
  // File access reports a write that moved fewer bytes than asked as a full disk.
  if (c.seam == Seam::kWrite && c.error == 0) allowed.insert(kStatusDiskFull);
  return allowed;
}

// One run of the workload on `path`.
Workload RunWorkload(const std::string& path) {
  Workload w;
  const FAFileSpec spec = SpecOf(path);
  int32_t s = StoreCreateBlockFile(&spec, 0, 0, 0);
  w.statuses.push_back(s);
  if (s != kStatusOk) return w;
  for (int round = 0; round < 2; ++round) {
    auto file = std::make_unique<StorageFile>();
    s = StoreOpenBlockFile(file.get(), &spec, kStoreNoBuiltinCursor);
    w.statuses.push_back(s);
    if (s != kStatusOk) return w;
    if (round == 0) {
      s = IndexDefine(file.get(), nullptr, 1, kIndexOrdinals, 0, 4, 96);
      w.statuses.push_back(s);
      w.created = s == kStatusOk;
    }
    IndexCursor cursor{};
    s = w.created ? IndexOpen(file.get(), nullptr, &cursor, 1, 0) : kIdxNotDefined;
    if (s == kStatusOk) {
      auto apply = [&](uint32_t key, bool insert) {
        IndexEntry e{};
        IdxMakeEntry(&cursor, &e, Key4(key).data(), key, nullptr);
        const int32_t r = insert ? IdxInsert(&cursor, &e) : IdxDelete(&cursor, &e);
        Known& k = w.keys[key];
        if (insert) {
          k = r == kStatusOk || r == kIdxDuplicate ? Known::kPresent : Known::kUnknown;
          if (r != kIdxDuplicate) w.statuses.push_back(r);
        } else {
          k = r == kStatusOk || r == kIdxNotFound ? Known::kAbsent : Known::kUnknown;
          if (r != kIdxNotFound) w.statuses.push_back(r);
        }
      };
      const uint32_t base = round == 0 ? 0 : 1000;
      for (uint32_t i = 0; i < 50; ++i) {
        apply(base + (i * 37) % 101, true);
        if (i % 2 == 1) apply(base + ((i - 1) * 37) % 101, false);
      }
      w.statuses.push_back(IndexClose(&cursor, 0));
    } else if (w.created) {
      w.statuses.push_back(s);
    }
    w.statuses.push_back(StoreCloseBlockFile(file.get()));
  }
  return w;
}

class StorageSweep : public ::testing::TestWithParam<FaultConfig> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    ASSERT_GE(StoreInit(), 0);
  }
  void TearDown() override { Disarm(); }

  // Opens what a run left and checks it; with `promise`, against what the run was told.
  void CheckLeft(const std::string& path, const Workload& w, bool promise,
                 const std::string& where) {
    const FAFileSpec spec = SpecOf(path);
    auto file = std::make_unique<StorageFile>();
    const int32_t opened = StoreOpenBlockFile(file.get(), &spec, kStoreNoBuiltinCursor);
    if (opened != kStatusOk) {
      EXPECT_FALSE(promise && w.created) << where << "the file does not open: " << opened;
      EXPECT_EQ(g_engine.cache.users, 0) << where;
      return;
    }
    const int32_t checked =
        IdxCheck(file.get(), kRootClusterAddress, 1, kIdxCheckContinue, nullptr, nullptr);
    if (promise && w.created) {
      EXPECT_EQ(checked, 0) << where << "the index check";
      IndexCursor cursor{};
      ASSERT_EQ(IndexOpen(file.get(), nullptr, &cursor, 1, 0), kStatusOk) << where;
      int64_t present = 0;
      for (const auto& [key, known] : w.keys) {
        IndexEntry e{};
        IdxMakeKey(&cursor, &e, Key4(key).data(), key);
        const int32_t found = IdxFind(&cursor, &e);
        if (known == Known::kPresent) {
          EXPECT_EQ(found, kStatusOk) << where << "key " << key;
        } else if (known == Known::kAbsent) {
          EXPECT_EQ(found, kIdxNotFound) << where << "key " << key;
        }
        present += found == kStatusOk;
      }
      EXPECT_EQ(IndexGetCount(&cursor), present) << where;
      IndexClose(&cursor, 0);
    }
    StoreCloseBlockFile(file.get());
    EXPECT_EQ(g_engine.cache.users, 0) << where;
  }

  RunFolder dir_;
};

TEST_P(StorageSweep, EveryPointFailsInTurn) {
  const FaultConfig c = GetParam();
  const std::set<int32_t> allowed = Allowed(c);
  const long live = OsAllocLiveBlocks();
  Disarm();
  const Workload clean = RunWorkload(dir_.Native("clean"));
  for (int32_t s : clean.statuses) ASSERT_EQ(s, kStatusOk);
  CheckLeft(dir_.Native("clean"), clean, true, "fault-free: ");
  long n = 1;
  for (;; ++n) {
    const std::string path = dir_.Native("run" + std::to_string(n));
    Arm(c, n);
    const Workload w = RunWorkload(path);
    const bool fired = Fired(c);
    Disarm();
    std::remove(dir_.Native("clean").c_str());
    if (!fired) break;
    const std::string where = std::string(c.name) + " at " + std::to_string(n) + ": ";
    // The first failure is the fault's own; what follows it may answer its consequences (without
    // a journal, a file whose writes stopped part way holds what reached it).
    for (size_t i = 0; i < w.statuses.size(); ++i) {
      EXPECT_EQ(allowed.count(w.statuses[i]), 1u)
          << where << "step " << i << " answered " << w.statuses[i];
      if (w.statuses[i] != kStatusOk) break;
    }
    EXPECT_EQ(OsAllocLiveBlocks(), live) << where << "blocks left behind";
    EXPECT_EQ(g_engine.cache.users, 0) << where;
    CheckLeft(path, w, c.sound_after, where);
    std::remove(path.c_str());
    if (HasFailure()) break;
    ASSERT_LT(n, 20000) << "the sweep does not end";
  }
  EXPECT_GT(n, 1) << "no fault acted";
  std::printf("storage sweep, %s: %ld points\n", c.name, n - 1);
}

// The check's lines without those of lost space: a stored file's delete goes on when freeing its
// blocks fails, which leaves them unused (space lost, no damage).
std::string WithoutLostSpace(const std::string& lines) {
  std::string kept;
  size_t at = 0;
  while (at < lines.size()) {
    size_t end = lines.find('\n', at);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(at, end - at);
    if (line.find("nothing reaches them (space lost)") == std::string::npos) kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// The journaled workload of four commits (journaled_workload.h) with the fault: an application
// that meets a failure rolls back and closes. Whatever failed, the next journaled open gives the
// last commit that answered 0 (or the one that was being made, when its failure came after its
// commit point), and the file checks sound (blocks a failed free left unused aside).
TEST_P(StorageSweep, AJournaledSessionComesBackToItsLastCommit) {
  const FaultConfig c = GetParam();
  const std::set<int32_t> allowed = Allowed(c);
  const std::string path = dir_.Native("journaled.bjm");
  const std::string journal = storage_test::JournalOf(path);
  const FAFileSpec spec = SpecOf(path);
  Disarm();
  MakeWorkloadBase(&spec);
  const std::string base = ReadAll(path);
  auto recover = [&](State* state, std::string* check) {
    auto file = std::make_unique<StorageFile>();
    int32_t status = StoreOpen(file.get(), &spec, kStoreJournal);
    if (status != kStatusOk) return status;
    status = ReadState(file.get(), state);
    *check = CheckLines(file.get());
    const int32_t closed = StoreClose(file.get());
    return status != kStatusOk ? status : closed;
  };
  auto restore = [&] {
    WriteAll(path, base);
    std::error_code ec;
    std::filesystem::remove(journal, ec);
  };
  // The state after each commit.
  std::vector<State> states(kCommits + 1);
  for (int commits = 0; commits <= kCommits; ++commits) {
    restore();
    auto file = std::make_unique<StorageFile>();
    ASSERT_EQ(StoreOpen(file.get(), &spec, kStoreJournal), kStatusOk);
    for (int p = 1; p <= commits; ++p) Phase(file.get(), p);
    ASSERT_EQ(StoreClose(file.get()), kStatusOk);
    std::string check;
    ASSERT_EQ(recover(&states[commits], &check), kStatusOk);
  }

  const long live = OsAllocLiveBlocks();
  long n = 1;
  for (;; ++n) {
    restore();
    const std::string where = std::string(c.name) + " at " + std::to_string(n) + ": ";
    Arm(c, n);
    std::vector<int32_t> statuses;
    int committed = 0;  // the last commit that answered 0
    auto file = std::make_unique<StorageFile>();
    const int32_t opened = StoreOpen(file.get(), &spec, kStoreJournal);
    statuses.push_back(opened);
    if (opened == kStatusOk) {
      for (int p = 1; p <= kCommits; ++p) {
        Phase(file.get(), p, &statuses);
        if (statuses.back() != kStatusOk) {
          StoreRollback();
          break;
        }
        if (p < kCommits) committed = p;
      }
      const int32_t closed = StoreClose(file.get());
      statuses.push_back(closed);
      if (closed == kStatusOk && committed == kCommits - 1 &&
          std::all_of(statuses.begin(), statuses.end(), [](int32_t s) { return s == 0; })) {
        committed = kCommits;
      }
    }
    const bool fired = Fired(c);
    Disarm();
    if (!fired) break;
    for (size_t i = 0; i < statuses.size(); ++i) {
      EXPECT_EQ(allowed.count(statuses[i]), 1u)
          << where << "step " << i << " answered " << statuses[i];
      if (statuses[i] != kStatusOk) break;
    }
    EXPECT_EQ(OsAllocLiveBlocks(), live) << where << "blocks left behind";
    EXPECT_EQ(g_engine.cache.users, 0) << where;
    State got;
    std::string check;
    ASSERT_EQ(recover(&got, &check), kStatusOk) << where;
    const bool next = committed < kCommits && got == states[committed + 1];
    EXPECT_TRUE(got == states[committed] || next)
        << where << "got " << Describe(got) << "; the last commit answered 0 is " << committed;
    EXPECT_EQ(WithoutLostSpace(check), "") << where;
    if (HasFailure()) break;
    ASSERT_LT(n, 20000) << "the sweep does not end";
  }
  EXPECT_GT(n, 1) << "no fault acted";
  std::printf("journaled storage sweep, %s: %ld points\n", c.name, n - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StorageSweep,
    ::testing::Values(
        FaultConfig{"allocation_fails_once", Seam::kAlloc, 0, 0, false, false},
        FaultConfig{"allocation_fails_from_then_on", Seam::kAlloc, 0, 0, true, false},
        FaultConfig{"read_fails_once", Seam::kRead, kOsErrReadFault, 0, false, false},
        FaultConfig{"read_fails_from_then_on", Seam::kRead, kOsErrReadFault, 0, true, false},
        FaultConfig{"read_cut_short_once", Seam::kRead, 0, 100, false, false},
        FaultConfig{"write_fails_once", Seam::kWrite, kOsErrDiskFull, 0, false, true},
        FaultConfig{"write_fails_from_then_on", Seam::kWrite, kOsErrDiskFull, 0, true, false},
        FaultConfig{"write_cut_short_once", Seam::kWrite, 0, 100, false, true},
        FaultConfig{"flush_fails_once", Seam::kFlush, kOsErrWriteFault, 0, false, true},
        FaultConfig{"flush_fails_from_then_on", Seam::kFlush, kOsErrWriteFault, 0, true, true}),
    [](const ::testing::TestParamInfo<FaultConfig>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korva::testing
