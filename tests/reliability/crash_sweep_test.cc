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
// crash point whose journal held images, the rollback itself is crashed at each of its writes
// (all three ways, in turn), and the open after that must give the same.
//
// KORVA_CRASH_SWEEP_STRIDE=n sweeps every n-th point only (default 1: all of them).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fileaccess/filespec.h"
#include "platform/platform.h"
#include "reliability/run_folder.h"
#include "resources/resfile.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/stored_fixture.h"
#include "storage/storedfile.h"
#include "storage/storeif.h"

namespace korva::testing {
namespace {

using storage_test::AllFiles;
using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Contents;
using storage_test::Pattern;
using storage_test::PutFile;

constexpr int kCommits = 4;                 // the close is the fourth
constexpr uint32_t kResType = 0x74657374u;  // 'test'

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

FAFileSpec SpecOf(const std::string& path) {
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  return spec;
}

// What the storage file holds: every stored file's bytes and the entries of the index of "idx".
struct State {
  Contents files;
  std::vector<std::pair<std::string, uint32_t>> index;
  bool operator==(const State&) const = default;
};

// Reads the index of the stored file "idx" (index 0 of its cluster). 0 or the failure.
int32_t ReadIndex(StorageFile* file, std::vector<std::pair<std::string, uint32_t>>* out) {
  out->clear();
  StoredFile* h = StoreOpenFileInfo(file, "idx", kFAOpenRead);
  if (h == nullptr) return kStatusOutOfMemory;
  IndexCursor cursor{};
  int32_t status = StoreFileError(h);
  if (status == kStatusOk) status = IndexOpenOnFile(h, &cursor, 0, 0);
  if (status == kStatusOk) {
    IdxFirst(&cursor);
    IndexEntry e{};
    while ((status = IdxNext(&cursor, &e)) == kStatusOk) {
      char key[16] = {};
      IdxGetKey(&cursor, &e, key, 12);
      out->emplace_back(key, IdxGetValue(&e));
    }
    if (status == kIdxEnd) status = kStatusOk;
    IndexClose(&cursor, 0);
  }
  const int32_t closed = StoreCloseFile(h);
  return status != kStatusOk ? status : closed;
}

int32_t ReadState(StorageFile* file, State* state) {
  const int32_t status = AllFiles(file, &state->files);
  if (status != kStatusOk) return status;
  return ReadIndex(file, &state->index);
}

std::string Describe(const State& s) {
  std::string out;
  for (const auto& [name, bytes] : s.files) out += name + ":" + std::to_string(bytes.size()) + " ";
  return out + "index:" + std::to_string(s.index.size());
}

// Changes the index of "idx": inserts (or deletes) the keys k000 ... of numbers [from, to).
int32_t ChangeIndex(StorageFile* file, int from, int to, bool insert) {
  StoredFile* h = StoreOpenFileInfo(file, "idx", kFAOpenReadWrite);
  if (h == nullptr) return kStatusOutOfMemory;
  IndexCursor cursor{};
  int32_t status = StoreFileError(h);
  if (status == kStatusOk) status = IndexOpenOnFile(h, &cursor, 0, 0);
  if (status == kStatusOk) {
    for (int i = from; i < to; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "k%03d", (i * 37) % 211);
      IndexEntry e{};
      IdxMakeEntry(&cursor, &e, key, static_cast<uint32_t>(i), nullptr);
      const int32_t r = insert ? IdxInsert(&cursor, &e) : IdxDelete(&cursor, &e);
      if (r != kStatusOk && status == kStatusOk) status = r;
    }
    const int32_t closed = IndexClose(&cursor, 0);
    if (status == kStatusOk) status = closed;
  }
  const int32_t closed = StoreCloseFile(h);
  return status != kStatusOk ? status : closed;
}

// Writes `bytes` into the stored file `name` at `offset` (beyond the end extends it).
int32_t WriteAt(StorageFile* file, const char* name, int32_t offset, const Bytes& bytes) {
  StoredFile* h = StoreOpenFile(file, name, kFAOpenReadWrite);
  if (h == nullptr) return StoreFileError(nullptr);
  const int32_t n = StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0, offset);
  const int32_t status = n == static_cast<int32_t>(bytes.size()) ? kStatusOk : StoreFileError(h);
  const int32_t closed = StoreCloseFile(h);
  return status != kStatusOk ? status : closed;
}

// The resource file "res" inside the storage file, through the store interface.
int32_t ChangeResources(StorageFile* file) {
  StoreLocation location{file, FAFileSpec{}};
  FAFileSpec spec{};
  std::snprintf(spec.name, sizeof spec.name, "res");
  SRFile res{};
  int32_t status = SROpenResFile(&location, &res, &spec, kSROpenReadWrite);
  if (status != kStatusOk) return status;
  for (uint32_t id = 10; id < 14; ++id) {
    const Bytes data = Pattern(100 + 250 * (id - 10), id);
    const int32_t r =
        SRAddResourceBytes(&res, kResType, id, data.data(), static_cast<int32_t>(data.size()));
    if (r != kStatusOk && status == kStatusOk) status = r;
  }
  const int32_t removed = SRRemoveResource(&res, kResType, 2);
  if (removed != kStatusOk && status == kStatusOk) status = removed;
  const int32_t closed = SRCloseResFile(&res);
  return status != kStatusOk ? status : closed;
}

// The workload's commits, each a function of the open storage file; the last one ends with the
// close, which commits.
void Phase(StorageFile* file, int phase) {
  switch (phase) {
    case 1:
      WriteAt(file, "a", 100, Pattern(1500, 11));   // in place, across block boundaries
      WriteAt(file, "b", 250, Pattern(30000, 12));  // an extension: new data and list blocks
      ChangeIndex(file, 0, 150, true);              // the index grows by splits
      StoreCommit(file, 1);
      break;
    case 2:
      ChangeResources(file);
      StoreCommit(file, 2);
      break;
    case 3:
      StoreDeleteFile(file, "c");
      PutFile(file, "d", Pattern(20000, 13));
      ChangeIndex(file, 20, 110, false);            // merges
      WriteAt(file, "a", 2900, Pattern(3000, 14));  // past the end of "a"
      StoreCommit(file, 3);
      break;
    case 4:
      WriteAt(file, "b", 0, Pattern(12000, 15));
      ChangeIndex(file, 150, 200, true);
      break;
  }
}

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

  // The storage file the workload starts from: "a" of 3000 bytes, "b" of 250, "c" of 40, the
  // stored file "idx" with an index of string keys, and the resource file "res" of 3 resources.
  void MakeBase() {
    ASSERT_EQ(StoreCreate(nullptr, &spec_, 0, 0), kStatusOk);
    auto file = std::make_unique<StorageFile>();
    ASSERT_EQ(StoreOpen(file.get(), &spec_, kStoreJournal), kStatusOk);
    ASSERT_EQ(PutFile(file.get(), "a", Pattern(3000, 1)), kStatusOk);
    ASSERT_EQ(PutFile(file.get(), "b", Pattern(250, 2)), kStatusOk);
    ASSERT_EQ(PutFile(file.get(), "c", Pattern(40, 3)), kStatusOk);
    ASSERT_EQ(PutFile(file.get(), "idx", Bytes()), kStatusOk);
    StoredFile* h = StoreOpenFileInfo(file.get(), "idx", kFAOpenReadWrite);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(IndexDefineOnFile(h, 0, 0, 4, 12, kNoData), kStatusOk);
    ASSERT_EQ(StoreCloseFile(h), kStatusOk);
    StoreLocation location{file.get(), FAFileSpec{}};
    FAFileSpec res{};
    std::snprintf(res.name, sizeof res.name, "res");
    ASSERT_EQ(SRCreateResFile(&location, &res, 0, 0, 0, 8), kStatusOk);
    SRFile rf{};
    ASSERT_EQ(SROpenResFile(&location, &rf, &res, kSROpenReadWrite), kStatusOk);
    for (uint32_t id = 1; id <= 3; ++id) {
      const Bytes data = Pattern(300, 20 + id);
      ASSERT_EQ(SRAddResourceBytes(&rf, kResType, id, data.data(), 300), kStatusOk);
    }
    ASSERT_EQ(SRCloseResFile(&rf), kStatusOk);
    ASSERT_EQ(StoreClose(file.get()), kStatusOk);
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
    for (int p = 1; p <= phases; ++p) Phase(file.get(), p);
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
    const uint32_t options = StoreSetJournalOptions(kJournalKeepFile);
    StoreClose(file);
    StoreSetJournalOptions(options);
    OsFaultResetIo();
  }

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

TEST_F(CrashSweep, EveryWriteOfFourCommitsCrashedThreeWays) {
  const char* env = std::getenv("KORVA_CRASH_SWEEP_STRIDE");
  const long stride = env != nullptr && std::atol(env) > 0 ? std::atol(env) : 1;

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
      Phase(file.get(), p);
      if (p == kCommits) {
        ASSERT_EQ(StoreClose(file.get()), kStatusOk);
      }
      end[p] = OsFaultIoCount(kOsIoWrite);
    }
    writes = OsFaultIoCount(kOsIoWrite);
  }
  ASSERT_GT(writes, 200);

  long points = 0, rollback_points = 0;
  for (const Mode& m : kModes) {
    long swept_here = 0;
    for (long k = 1; k <= writes; k += stride) {
      const std::string where = std::string(m.name) + " at write " + std::to_string(k) + ": ";
      Restore(base_, "");
      auto file = std::make_unique<StorageFile>();
      ASSERT_EQ(StoreOpen(file.get(), &spec_, kStoreJournal), kStatusOk) << where;
      OsFaultResetIo();
      ASSERT_TRUE(OsFaultCrashAt(k, m.mode)) << where << "the platform cannot crash this way";
      for (int p = 1; p <= kCommits; ++p) Phase(file.get(), p);
      // The close is the last commit. A crash cannot delete the journal after it, so the close
      // keeps it (the journal's deletion is no write: the counts stay those of the counting run).
      const uint32_t options = StoreSetJournalOptions(kJournalKeepFile);
      StoreClose(file.get());
      StoreSetJournalOptions(options);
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
      if (crashed_journal.empty() || (k / stride) % 7 != 0) continue;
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
      for (long j = 1; j <= recovery_writes; ++j) {
        const Mode& m2 = kModes[(j + k) % 3];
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
  std::printf("crash sweep: %ld writes, %ld crash points, %ld crashes during a rollback\n", writes,
              points, rollback_points);
  if (stride == 1) {
    EXPECT_GE(points + rollback_points, 1000);
  }
}

}  // namespace
}  // namespace korva::testing
