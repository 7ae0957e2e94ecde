// A journaled commit against SQLite's rollback journal, for 1, 10 and 100 changed blocks: the
// flushes to disk each commit asks for, and its time.
//
//   ours    a storage file opened with journaling, holding a stored file of 200 data blocks;
//           each commit changes a few bytes in each of n data blocks, then StoreCommit
//   SQLite  journal_mode DELETE, synchronous FULL, page_size 1024, cache_size 64; a table of
//           200 rows of 900 bytes (a row a page); each commit updates n rows in one transaction
//
// Flushes are counted where they reach the system: this program defines fsync, fdatasync, sync
// and syncfs, which count and pass on to the C library's own. SQLite's library and the plug-in's
// platform layer both call them, so the two are counted alike, the directory flushes of SQLite's
// journal included. (The platform layer's own flush counter agrees for ours.)
#include <dlfcn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "figures.h"
#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/store.h"
#include "storage/storedfile.h"
#include "support/temp_folder.h"
#include "table.h"

namespace {

std::atomic<long> g_flushes{0};

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = Next<int (*)(int)>("fsync");
  ++g_flushes;
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = Next<int (*)(int)>("fdatasync");
  ++g_flushes;
  return real(fd);
}

extern "C" void sync(void) {
  static const auto real = Next<void (*)(void)>("sync");
  ++g_flushes;
  real();
}

extern "C" int syncfs(int fd) {
  static const auto real = Next<int (*)(int)>("syncfs");
  ++g_flushes;
  return real(fd);
}

namespace korva::bench {
namespace {

constexpr int kBlocks = 200;
constexpr int kPayload = 1004;
constexpr char kName[] = "blocks";

korva::testing::TempFolder& Folder() {
  static korva::testing::TempFolder folder;
  return folder;
}

// The blocks (or rows) a commit of n changes touches: spread over the whole file.
std::vector<int> Targets(int n) {
  std::vector<int> t;
  for (int i = 0; i < n; ++i) t.push_back(i * (kBlocks / n));
  return t;
}

void RunOurs(benchmark::State& state, int n) {
  const std::string path = Folder().Native("journaled-" + std::to_string(n));
  std::filesystem::remove(path);
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  auto file = std::make_unique<StorageFile>();
  std::vector<uint8_t> block(kPayload, 0x5a);
  // The step that failed and its status name the error, should one.
  std::string failed;
  auto step = [&failed](const char* what, int32_t status) {
    if (status != kStatusOk && failed.empty())
      failed = std::string(what) + " answered " + std::to_string(status);
    return status == kStatusOk;
  };
  bool ok =
      step("creating the storage file", StoreCreate(nullptr, &spec, 0, 0)) &&
      step("opening it journaled", StoreOpen(file.get(), &spec, kStoreJournal)) &&
      step("creating the stored file", StoreCreateFile(file.get(), kName, kStoredKindInterface, 0));
  StoredFile* h = ok ? StoreOpenFile(file.get(), kName, kFAOpenReadWrite) : nullptr;
  if (ok && h == nullptr) failed = "opening the stored file failed";
  ok = h != nullptr;
  for (int b = 0; b < kBlocks && ok; ++b) {
    ok = StoreWriteFile(h, block.data(), kPayload, kFAFromCurrent, 0) == kPayload;
    if (!ok) failed = "writing the stored file failed";
  }
  ok = ok && step("the first commit", StoreCommit(file.get(), -1));
  if (!ok) {
    state.SkipWithError(("the journaled storage file could not be made: " + failed).c_str());
  } else {
    const std::vector<int> targets = Targets(n);
    uint8_t stamp[8] = {};
    long flushes = 0;
    for (auto _ : state) {
      std::memcpy(stamp, &flushes, sizeof flushes);  // new bytes every commit
      ++stamp[7];
      const long before = g_flushes.load();
      for (int b : targets) {
        ok &= StoreWriteFile(h, stamp, sizeof stamp, kFAFromStart, b * kPayload) == sizeof stamp;
      }
      ok &= StoreCommit(file.get(), -1) == kStatusOk;
      flushes += g_flushes.load() - before;
    }
    if (!ok) state.SkipWithError("a commit failed");
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(flushes), benchmark::Counter::kAvgIterations);
  }
  if (h != nullptr) StoreCloseFile(h);
  StoreClose(file.get());
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void RunSqlite(benchmark::State& state, int n) {
  const std::string path = Folder().Native("sqlite-" + std::to_string(n));
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK && Exec(db, "PRAGMA page_size=1024") &&
            Exec(db, "PRAGMA cache_size=64") && Exec(db, "PRAGMA journal_mode=DELETE") &&
            Exec(db, "PRAGMA synchronous=FULL") &&
            Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)") && Exec(db, "BEGIN");
  std::vector<uint8_t> row(900, 0x5a);
  sqlite3_stmt* insert = nullptr;
  ok = ok && sqlite3_prepare_v2(db, "INSERT INTO t(id, v) VALUES(?, ?)", -1, &insert, nullptr) ==
                 SQLITE_OK;
  for (int i = 0; i < kBlocks && ok; ++i) {
    sqlite3_bind_int(insert, 1, i);
    sqlite3_bind_blob(insert, 2, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
    ok = sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ok = ok && Exec(db, "COMMIT");
  sqlite3_stmt* update = nullptr;
  ok = ok &&
       sqlite3_prepare_v2(db, "UPDATE t SET v = ? WHERE id = ?", -1, &update, nullptr) == SQLITE_OK;
  if (!ok) {
    state.SkipWithError("the SQLite database could not be made");
  } else {
    const std::vector<int> targets = Targets(n);
    long flushes = 0;
    for (auto _ : state) {
      row[0] = static_cast<uint8_t>(row[0] + 1);  // new bytes every commit
      const long before = g_flushes.load();
      ok &= Exec(db, "BEGIN");
      for (int id : targets) {
        sqlite3_bind_blob(update, 1, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
        sqlite3_bind_int(update, 2, id);
        ok &= sqlite3_step(update) == SQLITE_DONE;
        sqlite3_reset(update);
      }
      ok &= Exec(db, "COMMIT");
      flushes += g_flushes.load() - before;
    }
    if (!ok) state.SkipWithError("a transaction failed");
    state.counters["flushes"] =
        benchmark::Counter(static_cast<double>(flushes), benchmark::Counter::kAvgIterations);
  }
  sqlite3_finalize(update);
  sqlite3_close(db);
}

}  // namespace

void RegisterCommitFigures() {
  if (!Folder().ok()) return;
  StoreInit();
  for (int n : {1, 10, 100}) {
    const std::string k = std::to_string(n);
    AddRun("commit/ours/" + k, [n](benchmark::State& s) { RunOurs(s, n); })
        ->Repetitions(3)
        ->UseRealTime();
    AddRun("commit/sqlite/" + k, [n](benchmark::State& s) { RunSqlite(s, n); })
        ->Repetitions(3)
        ->UseRealTime();
    const std::string what = "journaled commit, " + k + (n == 1 ? " block" : " blocks");
    Figure flushes{what + ", flushes",
                   "SQLite rollback journal",
                   "commit/ours/" + k,
                   "commit/sqlite/" + k,
                   Goal::kCountRatioAtMost,
                   1.0,
                   "flushes",
                   ""};
    AddFigure(flushes);
    Figure time{what + ", time",
                "SQLite rollback journal",
                "commit/ours/" + k,
                "commit/sqlite/" + k,
                Goal::kTimeInfo,
                0,
                "",
                ""};
    time.clock = Clock::kReal;
    AddFigure(time);
  }
}

}  // namespace korva::bench
