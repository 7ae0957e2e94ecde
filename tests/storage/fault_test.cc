// Fault sweeps over the engine: every allocation failing in turn, and a write failing at chosen
// points of a sequence of index changes. Whatever fails, the engine reports it, frees what it
// took, and leaves a storage file whose index is sound and holds every change that succeeded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

using storage_test::FaultyFiles;
using storage_test::IndexedFile;
using storage_test::Key4;
using storage_test::PathSpec;

class FaultSweepTest : public storage_test::EngineTest {
 protected:
  void TearDown() override {
    OsFaultArmAlloc(0, false);
    EngineTest::TearDown();
  }
};

// Create a storage file, open it, add names to its directory, close it.
struct DirectoryRun {
  int32_t create = 0;
  int32_t open = 0;
  std::vector<int32_t> inserts;
  int32_t close = 0;
};

DirectoryRun RunDirectory(const std::string& path) {
  DirectoryRun run;
  run.create = StoreCreate(nullptr, PathSpec(path), 0, 0);
  if (run.create != kStatusOk) return run;
  auto file = std::make_unique<StorageFile>();
  run.open = StoreOpen(file.get(), PathSpec(path), 0);
  if (run.open != kStatusOk) return run;
  for (int i = 0; i < 40; ++i) {
    IndexEntry e{};
    const std::string name = "stored file " + std::to_string(i);
    IdxMakeKey(&file->directory, &e, name.c_str(), static_cast<uint32_t>(i));
    run.inserts.push_back(IdxInsert(&file->directory, &e));
  }
  run.close = StoreClose(file.get());
  return run;
}

TEST_F(FaultSweepTest, EveryAllocationFailingInTurnIsReportedAndLeaksNothing) {
  for (bool persistent : {false, true}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + (persistent ? " onwards" : ""));
      const std::string path = dir_.Native("alloc" + std::to_string(n) + (persistent ? "p" : ""));
      OsFaultArmAlloc(n, persistent);
      const DirectoryRun run = RunDirectory(path);
      const bool fired = OsFaultAllocFired();
      OsFaultArmAlloc(0, false);
      for (int32_t status : {run.create, run.open, run.close}) {
        EXPECT_TRUE(status == kStatusOk || status == kStatusOutOfMemory) << status;
      }
      for (int32_t status : run.inserts) {
        EXPECT_TRUE(status == kStatusOk || status == kStatusOutOfMemory) << status;
      }
      EXPECT_EQ(g_engine.cache.users, 0);
      if (!fired) {
        // The run allocates: two temporary records, the cache's slots at both opens, the zero
        // buffer.
        EXPECT_GE(n, 6);
        EXPECT_EQ(run.create, kStatusOk);
        EXPECT_EQ(run.close, kStatusOk);
        break;
      }
      ASSERT_LT(n, 200) << "the sweep does not end";
      // What was created opens and checks sound.
      if (run.create == kStatusOk) {
        auto file = std::make_unique<StorageFile>();
        ASSERT_EQ(StoreOpenBlockFile(file.get(), PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
        EXPECT_EQ(IdxCheck(file.get(), kRootClusterAddress, 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(StoreCloseBlockFile(file.get()), kStatusOk);
      }
    }
  }
}

// What the index may hold for a key after a run with a failing write.
enum class Known { kPresent, kAbsent, kUnknown };

struct ChangeRun {
  std::map<uint32_t, Known> keys;
  int writes = 0;
};

// 90 inserts and 45 deletes on an index of 112-byte entries written through at the end of every
// operation, with the `fail_at`-th write failing once (0: none). The file is closed at the end
// without the fault.
ChangeRun RunChanges(const std::string& path, int fail_at) {
  ChangeRun run;
  IndexedFile idx;
  EXPECT_EQ(idx.Create(path, kIndexOrdinals, 0, 4, 96), kStatusOk);
  FaultyFiles faults;
  faults->fail_write_at = fail_at;
  auto apply = [&](uint32_t key, bool insert) {
    IndexEntry e{};
    IdxMakeEntry(&idx.cursor, &e, Key4(key).data(), key, nullptr);
    const int32_t status = insert ? IdxInsert(&idx.cursor, &e) : IdxDelete(&idx.cursor, &e);
    Known& k = run.keys[key];
    if (insert) {
      k = status == kStatusOk || status == kIdxDuplicate ? Known::kPresent : Known::kUnknown;
    } else {
      k = status == kStatusOk || status == kIdxNotFound ? Known::kAbsent : Known::kUnknown;
    }
  };
  for (uint32_t i = 0; i < 90; ++i) {
    apply((i * 37) % 101, true);
    if (i % 2 == 1) apply(((i - 1) * 37) % 101, false);
  }
  run.writes = faults->writes;
  faults.Rearm();
  EXPECT_EQ(idx.Close(), kStatusOk);
  return run;
}

TEST_F(FaultSweepTest, AWriteFailingAnywhereLeavesASoundIndexWithEverySucceededChange) {
  const int total = RunChanges(dir_.Native("count"), 0).writes;
  ASSERT_GT(total, 100);
  int failures_seen = 0;
  for (int n = 1; n <= total; n += 1 + total / 60) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(total));
    const std::string path = dir_.Native("write" + std::to_string(n));
    const ChangeRun run = RunChanges(path, n);
    IndexedFile idx;
    idx.path = path;
    ASSERT_EQ(StoreOpenBlockFile(idx.file.get(), PathSpec(path), kStoreNoBuiltinCursor), kStatusOk);
    ASSERT_EQ(IdxCheck(idx.file.get(), kRootClusterAddress, 1, 0, nullptr, nullptr), 0);
    ASSERT_EQ(IndexOpen(idx.file.get(), nullptr, &idx.cursor, 1, 0), kStatusOk);
    int64_t present = 0;
    for (const auto& [key, known] : run.keys) {
      IndexEntry e{};
      IdxMakeKey(&idx.cursor, &e, Key4(key).data(), key);
      const int32_t status = IdxFind(&idx.cursor, &e);
      switch (known) {
        case Known::kPresent:
          EXPECT_EQ(status, kStatusOk) << key;
          break;
        case Known::kAbsent:
          EXPECT_EQ(status, kIdxNotFound) << key;
          break;
        case Known::kUnknown:
          ++failures_seen;
          break;
      }
      present += status == kStatusOk;
    }
    EXPECT_EQ(IndexGetCount(&idx.cursor), present);
  }
  EXPECT_GT(failures_seen, 0) << "the sweep made no change fail";
}

}  // namespace
}  // namespace korva
