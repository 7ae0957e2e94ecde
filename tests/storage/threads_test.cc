// The storage engine entered from several threads at once. Each run starts a handful of threads
// that work through the engine together, every thread keeping a model of what it wrote; when the
// threads have joined, the main thread compares the storage files with the models (contents,
// counts, index entries), checks every file whole and opens it once more to compare again.
//
// Three shapes: every thread on a storage file of its own (one of them journaled, committing and
// rolling back); every thread on one shared storage file (its own stored files, its own keys in
// one shared index); every thread on one index of a block file through its one cursor while
// another thread creates, opens and closes storage files of its own.
//
// Every run is bounded twice: kIterations steps per thread, and kTimeLimit for the whole run
// (slow builds such as the thread checker's stop at the time limit with fewer steps done).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "storage/cluster.h"
#include "storage/store_check.h"
#include "stored_fixture.h"

namespace korva {
namespace storage_test {
namespace {

constexpr int kThreads = 6;
constexpr int kIterations = 600;
constexpr std::chrono::seconds kTimeLimit{40};

constexpr int32_t kKeyIndex = 1;  // the index of the root cluster the threads fill
// Data carried by each index entry: entries of 96 bytes, about ten to a node, so that the indexes
// of a run take more blocks than the cache has slots and its slots change hands all the time.
constexpr uint32_t kDataLength = 80;

using Clock = std::chrono::steady_clock;

// The end of a run: a step count or the time limit, whichever comes first.
class Budget {
 public:
  Budget() : end_(Clock::now() + kTimeLimit) {}
  bool Go(int step) const { return step < kIterations && Clock::now() < end_; }

 private:
  Clock::time_point end_;
};

// A pseudo-random sequence of one thread's own.
struct Rng {
  uint32_t x;
  uint32_t Next(uint32_t n) {
    x = x * 1664525u + 1013904223u;
    return (x >> 8) % n;
  }
};

// What went wrong in one thread, told by the main thread after the join (the first few lines).
struct Problems {
  std::string text;
  int count = 0;
  void Add(const std::string& what) {
    if (++count <= 12) text += what + "\n";
  }
};

// What one thread's part of a storage file should hold: stored files by name, keys of the index.
struct Model {
  Contents files;
  std::set<uint32_t> keys;
};

std::string Show(int32_t status) {
  return std::to_string(status);
}

// Runs `work(t)` on kThreads threads and waits for all.
void RunThreads(int threads, const std::function<void(int)>& work) {
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
  for (std::thread& t : pool) t.join();
}

// ---- Steps on stored files and keys, each checked against the model -----------------------------

void PutStep(StorageFile* file, const std::string& name, Rng& rng, Model* m, Problems* p) {
  // Sizes across the first block boundaries and into a second list level's neighbourhood.
  const size_t sizes[] = {0, 1, 1003, 1004, 1005, 2500, 5000};
  const Bytes bytes = Pattern(sizes[rng.Next(7)], rng.Next(1u << 20));
  const int32_t status = PutFile(file, name, bytes);
  if (status != kStatusOk) return p->Add("put " + name + ": " + Show(status));
  m->files[name] = bytes;
}

// Writes a few bytes at an offset within (or just past) the stored file's length.
void PatchStep(StorageFile* file, const std::string& name, Rng& rng, Model* m, Problems* p) {
  auto it = m->files.find(name);
  if (it == m->files.end()) return;
  Bytes& model = it->second;
  const uint32_t offset = rng.Next(static_cast<uint32_t>(model.size()) + 1100);
  const Bytes bytes = Pattern(1 + rng.Next(1500), rng.Next(1u << 20));
  StoredFile* h = StoreOpenFile(file, name.c_str(), kFAOpenReadWrite);
  if (h == nullptr) return p->Add("patch " + name + ": the open failed");
  const int32_t n = StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0,
                                   static_cast<int32_t>(offset));
  const int32_t error = StoreFileError(h);
  const int32_t closed = StoreCloseFile(h);
  if (n != static_cast<int32_t>(bytes.size()) || error != kStatusOk || closed != kStatusOk) {
    return p->Add("patch " + name + ": wrote " + Show(n) + ", error " + Show(error) + ", close " +
                  Show(closed));
  }
  if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), model.begin() + offset);
}

void ReadStep(StorageFile* file, const std::string& name, const Model& m, Problems* p) {
  auto it = m.files.find(name);
  if (it == m.files.end()) {
    // A name that is not there: the handle of the failed open keeps its own error, whatever other
    // threads' calls leave as the engine's last stream error meanwhile.
    StoredFile* h = StoreOpenFileInfo(file, name.c_str(), kFAOpenRead);
    if (h == nullptr) return p->Add("open info " + name + ": no handle");
    const int32_t error = StoreFileError(h);
    StoreCloseFile(h);
    if (error != kStatusFileNotFound) p->Add("open of missing " + name + ": " + Show(error));
    return;
  }
  Bytes got;
  const int32_t status = GetFile(file, name, &got);
  if (status != kStatusOk) return p->Add("read " + name + ": " + Show(status));
  if (got != it->second) {
    p->Add("read " + name + ": " + std::to_string(got.size()) + " bytes differ from the " +
           std::to_string(it->second.size()) + " written");
  }
}

void DeleteStep(StorageFile* file, const std::string& name, Model* m, Problems* p) {
  const bool there = m->files.count(name) != 0;
  const int32_t status = StoreDeleteFile(file, name.c_str());
  const int32_t expected = there ? kStatusOk : kStatusFileNotFound;
  if (status != expected) return p->Add("delete " + name + ": " + Show(status));
  m->files.erase(name);
}

void EmptyStep(StorageFile* file, const std::string& name, Model* m, Problems* p) {
  if (m->files.count(name) == 0) return;
  const int32_t status = StoreEmptyFile(file, name.c_str());
  if (status != kStatusOk) return p->Add("empty " + name + ": " + Show(status));
  m->files[name].clear();
}

// The data of the entry of `key`.
Bytes DataOf(uint32_t key) {
  return Pattern(kDataLength, key);
}

// Inserts `key` when the model lacks it, else deletes it.
void ToggleKeyStep(IndexCursor* cursor, uint32_t key, Model* m, Problems* p) {
  IndexEntry entry;
  IdxMakeEntry(cursor, &entry, Key4(key).data(), key, DataOf(key).data());
  if (m->keys.count(key) != 0) {
    const int32_t status = IdxDelete(cursor, &entry);
    if (status != kStatusOk)
      return p->Add("delete key " + std::to_string(key) + ": " + Show(status));
    m->keys.erase(key);
  } else {
    const int32_t status = IdxInsert(cursor, &entry);
    if (status != kStatusOk)
      return p->Add("insert key " + std::to_string(key) + ": " + Show(status));
    m->keys.insert(key);
  }
}

void FindKeyStep(IndexCursor* cursor, uint32_t key, const Model& m, Problems* p) {
  IndexEntry entry;
  IdxMakeKey(cursor, &entry, Key4(key).data(), 0);
  const int32_t status = IdxFind(cursor, &entry);
  const bool there = m.keys.count(key) != 0;
  Bytes data(kDataLength);
  if (status == kStatusOk) IdxGetData(cursor, &entry, data.data());
  if (there && (status != kStatusOk || IdxGetValue(&entry) != key || data != DataOf(key))) {
    p->Add("find key " + std::to_string(key) + ": " + Show(status));
  } else if (!there && status != kIdxNotFound) {
    p->Add("find of deleted key " + std::to_string(key) + ": " + Show(status));
  }
}

// ---- Comparing a whole file with models ---------------------------------------------------------

// Every key of the index, in order; `*status` the walk's failure or 0.
std::vector<uint32_t> AllKeys(IndexCursor* cursor, int32_t* status) {
  std::vector<uint32_t> keys;
  *status = IdxFirst(cursor);
  IndexEntry entry;
  while (*status == kStatusOk) {
    *status = IdxNext(cursor, &entry);
    if (*status == kStatusOk) keys.push_back(IdxGetValue(&entry));
  }
  if (*status == kIdxEnd) *status = kStatusOk;
  return keys;
}

// Compares the stored files and the index with the union of `models`.
void ExpectHolds(StorageFile* file, IndexCursor* cursor, const std::vector<Model>& models,
                 const std::string& when) {
  Contents files;
  std::set<uint32_t> keys;
  for (const Model& m : models) {
    files.insert(m.files.begin(), m.files.end());
    keys.insert(m.keys.begin(), m.keys.end());
  }
  Contents got;
  ASSERT_EQ(AllFiles(file, &got), kStatusOk) << when;
  EXPECT_EQ(got.size(), files.size()) << when;
  for (const auto& [name, bytes] : files) {
    auto it = got.find(name);
    if (it == got.end()) {
      ADD_FAILURE() << when << ": stored file " << name << " is missing";
    } else if (it->second != bytes) {
      ADD_FAILURE() << when << ": stored file " << name << " holds " << it->second.size()
                    << " bytes other than the " << bytes.size() << " written";
    }
  }
  int32_t status = kStatusOk;
  const std::vector<uint32_t> walked = AllKeys(cursor, &status);
  EXPECT_EQ(status, kStatusOk) << when;
  EXPECT_EQ(walked, std::vector<uint32_t>(keys.begin(), keys.end())) << when;
  EXPECT_EQ(IndexGetCount(cursor), static_cast<int64_t>(keys.size())) << when;
}

// An open storage file of stored files whose index kKeyIndex of the root cluster is open.
struct KeyedStore {
  std::unique_ptr<StorageFile> file = std::make_unique<StorageFile>();
  IndexCursor cursor{};
  std::string path;
  uint32_t flags = 0;

  int32_t Create(const std::string& at, uint32_t open_flags) {
    path = at;
    flags = open_flags;
    int32_t status = StoreCreate(nullptr, PathSpec(path), 0, 0);
    if (status == kStatusOk) status = StoreOpen(file.get(), PathSpec(path), flags);
    if (status == kStatusOk) {
      status = IndexDefine(file.get(), nullptr, kKeyIndex, kIndexOrdinals, 0, 4, kDataLength);
    }
    if (status == kStatusOk) status = IndexOpen(file.get(), nullptr, &cursor, kKeyIndex, 0);
    // A rollback returns to the index defined, not to before it.
    if (status == kStatusOk && (flags & kStoreJournal) != 0) status = StoreCommit(file.get(), -1);
    return status;
  }
  int32_t Reopen() {
    int32_t status = StoreClose(file.get());
    if (status != kStatusOk) return status;
    status = StoreOpen(file.get(), PathSpec(path), flags);
    if (status == kStatusOk) status = IndexOpen(file.get(), nullptr, &cursor, kKeyIndex, 0);
    return status;
  }
  // Compares with the models, checks the whole file, closes it, opens it again and does both once
  // more, and closes it.
  void Finish(const std::vector<Model>& models, const std::string& when) {
    ExpectHolds(file.get(), &cursor, models, when);
    EXPECT_EQ(IndexClose(&cursor, 0), kStatusOk) << when;
    EXPECT_EQ(CheckLines(file.get()), "") << when;
    ASSERT_EQ(StoreClose(file.get()), kStatusOk) << when;
    ASSERT_EQ(StoreOpen(file.get(), PathSpec(path), flags), kStatusOk) << when;
    ASSERT_EQ(IndexOpen(file.get(), nullptr, &cursor, kKeyIndex, 0), kStatusOk) << when;
    ExpectHolds(file.get(), &cursor, models, when + ", opened again");
    EXPECT_EQ(IndexClose(&cursor, 0), kStatusOk) << when;
    EXPECT_EQ(CheckLines(file.get()), "") << when << ", opened again";
    EXPECT_EQ(StoreClose(file.get()), kStatusOk) << when;
  }
  ~KeyedStore() {
    if (BlockFileIsOpen(&file->disk)) StoreClose(file.get());
  }
};

// One step of stored-file and index work on `file` among the names and keys of one thread.
void MixedStep(StorageFile* file, IndexCursor* cursor, const std::string& prefix, uint32_t key_base,
               Rng& rng, Model* m, Problems* p) {
  const std::string name = prefix + std::to_string(rng.Next(6));
  const uint32_t key = key_base + rng.Next(300);
  const uint32_t r = rng.Next(100);
  if (r < 25) {
    PutStep(file, name, rng, m, p);
  } else if (r < 38) {
    PatchStep(file, name, rng, m, p);
  } else if (r < 52) {
    ReadStep(file, name, *m, p);
  } else if (r < 58) {
    DeleteStep(file, name, m, p);
  } else if (r < 62) {
    EmptyStep(file, name, m, p);
  } else if (r < 88) {
    ToggleKeyStep(cursor, key, m, p);
  } else {
    FindKeyStep(cursor, key, *m, p);
  }
}

// Counts the reads and writes of disk files the engine makes, every thread's.
struct DiskCounts {
  std::atomic<uint32_t> reads{0};
  std::atomic<uint32_t> writes{0};
};

DiskCounts& Disk() {
  static DiskCounts counts;
  return counts;
}

const BlockFileMethods* CountingMethods() {
  static const BlockFileMethods methods = [] {
    BlockFileMethods m = *BlockFileDefaultMethods();
    m.read_at = [](BlockFile* file, uint32_t offset, void* buffer, uint32_t n) -> int32_t {
      ++Disk().reads;
      return BlockFileDefaultMethods()->read_at(file, offset, buffer, n);
    };
    m.write_at = [](BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) -> int32_t {
      ++Disk().writes;
      return BlockFileDefaultMethods()->write_at(file, offset, buffer, n);
    };
    return m;
  }();
  return &methods;
}

class EngineThreads : public StoredTest {};

// ---- Every thread on a storage file of its own --------------------------------------------------

TEST_F(EngineThreads, OwnFilesKeepEveryThreadsWork) {
  // Thread 0's file is journaled: it commits and rolls back while the others go on.
  std::vector<KeyedStore> stores(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(stores[t].Create(dir_.Native("own" + std::to_string(t) + ".bjm"),
                               t == 0 ? kStoreJournal : (t % 2 == 0 ? kStoreDeferred : 0)),
              kStatusOk)
        << t;
  }
  std::vector<Model> models(kThreads);
  std::vector<Problems> problems(kThreads);
  std::vector<int> rollbacks(kThreads);  // thread 0's, counted by it
  const Budget budget;
  RunThreads(kThreads, [&](int t) {
    KeyedStore& s = stores[t];
    Model& m = models[t];
    Problems* p = &problems[t];
    Model committed;  // thread 0: the state of the last commit
    Rng rng{static_cast<uint32_t>(t) * 7919u + 1};
    for (int step = 0; budget.Go(step); ++step) {
      if (t == 0 && step % 10 == 9) {
        if (rng.Next(2) == 0) {
          const int32_t status = StoreCommit(s.file.get(), -1);
          if (status != kStatusOk) p->Add("commit: " + Show(status));
          committed = m;
        } else {
          const int32_t status = StoreRollback();
          if (status != kStatusOk) p->Add("rollback: " + Show(status));
          m = committed;
          ++rollbacks[t];
          for (const auto& [name, bytes] : m.files) ReadStep(s.file.get(), name, m, p);
          for (uint32_t key = 0; key < 300; key += 7) FindKeyStep(&s.cursor, key, m, p);
        }
        continue;
      }
      if (step % 37 == 36) {
        // Closed and opened again while the other threads are inside the engine; the close of
        // the journaled file commits.
        const int32_t status = s.Reopen();
        if (status != kStatusOk) {
          p->Add("reopen: " + Show(status));
          return;
        }
        committed = m;
        for (const auto& [name, bytes] : m.files) ReadStep(s.file.get(), name, m, p);
        continue;
      }
      MixedStep(s.file.get(), &s.cursor, "f", 0, rng, &m, p);
    }
  });
  // The journaled thread did roll back (a step in ten is a commit or a rollback, chosen at
  // random), while the other threads were inside the engine.
  EXPECT_GT(rollbacks[0], 0);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(problems[t].text, "") << "thread " << t << ", " << problems[t].count << " problems";
    stores[t].Finish({models[t]}, "thread " + std::to_string(t));
  }
}

// ---- Every thread on one storage file -----------------------------------------------------------

struct SharedCase {
  const char* name;
  uint32_t flags;
  bool commits;  // thread 0 commits now and then (journaled)
};

class SharedFile : public EngineThreads, public ::testing::WithParamInterface<SharedCase> {};

TEST_P(SharedFile, KeepsEveryThreadsFilesAndKeys) {
  const SharedCase c = GetParam();
  KeyedStore s;
  ASSERT_EQ(s.Create(dir_.Native("shared.bjm"), c.flags), kStatusOk);
  std::vector<Model> models(kThreads);
  std::vector<Problems> problems(kThreads);
  CacheStats before;
  CacheGetStats(&before);
  Disk().reads = 0;
  Disk().writes = 0;
  const BlockFileMethods* previous = BlockFileSetMethods(CountingMethods());
  const Budget budget;
  RunThreads(kThreads, [&](int t) {
    Rng rng{static_cast<uint32_t>(t) * 104729u + 3};
    const std::string prefix = "t" + std::to_string(t) + "-";
    for (int step = 0; budget.Go(step); ++step) {
      if (step % 20 == 19) {
        // Everything of the file (every thread's stored files and keys) reaches the disk.
        const int32_t status =
            c.commits && t == 0 ? StoreCommit(s.file.get(), step) : StoreFlush(s.file.get());
        if (status != kStatusOk) problems[t].Add("flush or commit: " + Show(status));
        continue;
      }
      MixedStep(s.file.get(), &s.cursor, prefix, static_cast<uint32_t>(t) * 1000u, rng, &models[t],
                &problems[t]);
    }
  });
  BlockFileSetMethods(previous);
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(problems[t].text, "") << "thread " << t << ", " << problems[t].count << " problems";
  }
  // The cache's counts, kept under one lock, add up whichever threads counted. Without a journal
  // every read and write of a disk file is one of the cache's raw block transfers.
  CacheStats after;
  CacheGetStats(&after);
  EXPECT_EQ(after.requests - before.requests,
            (after.hits - before.hits) + (after.misses - before.misses));
  EXPECT_GT(after.misses - before.misses, 0u);
  if ((c.flags & kStoreJournal) == 0) {
    EXPECT_EQ(after.raw_reads - before.raw_reads, Disk().reads.load());
    EXPECT_EQ(after.raw_writes - before.raw_writes, Disk().writes.load());
  }
  s.Finish(models, c.name);
}

INSTANTIATE_TEST_SUITE_P(Modes, SharedFile,
                         ::testing::Values(SharedCase{"written_through", 0, false},
                                           SharedCase{"deferred", kStoreDeferred, false},
                                           SharedCase{"journaled", kStoreJournal, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Every thread on one index, storage files opening and closing beside ------------------------

TEST_F(EngineThreads, OneIndexThroughItsCursorWhileFilesOpenAndClose) {
  IndexedFile idx;
  ASSERT_EQ(idx.Create(dir_.Native("one.blk"), kIndexOrdinals, 0, 4, kDataLength), kStatusOk);
  std::vector<Model> models(kThreads);
  std::vector<Problems> problems(kThreads);
  const int opener = kThreads - 1;  // this thread's work is its own storage files
  const Budget budget;
  RunThreads(kThreads, [&](int t) {
    Rng rng{static_cast<uint32_t>(t) * 31337u + 5};
    Model& m = models[t];
    Problems* p = &problems[t];
    if (t != opener) {
      for (int step = 0; budget.Go(step * 4); ++step) {
        for (int i = 0; i < 4; ++i) {
          const uint32_t key = static_cast<uint32_t>(t) * 1000u + rng.Next(400);
          if (rng.Next(4) == 0) {
            FindKeyStep(&idx.cursor, key, m, p);
          } else {
            ToggleKeyStep(&idx.cursor, key, &m, p);
          }
        }
      }
      return;
    }
    // Creates, opens (journaled every other time), fills, closes and opens again storage files
    // of its own while the other threads are inside the engine.
    for (int step = 0; budget.Go(step * 6); ++step) {
      const std::string path = dir_.Native("opened" + std::to_string(step % 2) + ".bjm");
      const uint32_t flags = step % 2 == 0 ? kStoreJournal : 0;
      Model own;
      KeyedStore s;
      int32_t status = s.Create(path, flags);
      if (status != kStatusOk) {
        p->Add("create " + path + ": " + Show(status));
        continue;
      }
      for (int i = 0; i < 4; ++i) MixedStep(s.file.get(), &s.cursor, "o", 0, rng, &own, p);
      status = s.Reopen();
      if (status != kStatusOk) {
        p->Add("reopen " + path + ": " + Show(status));
        continue;
      }
      for (const auto& [name, bytes] : own.files) ReadStep(s.file.get(), name, own, p);
      for (uint32_t key = 0; key < 300; key += 11) FindKeyStep(&s.cursor, key, own, p);
      IndexClose(&s.cursor, 0);
      const std::string lines = CheckLines(s.file.get());
      if (!lines.empty()) p->Add("check of " + path + ":\n" + lines);
      status = StoreClose(s.file.get());
      if (status != kStatusOk) p->Add("close " + path + ": " + Show(status));
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(problems[t].text, "") << "thread " << t << ", " << problems[t].count << " problems";
  }
  // The opener's models were of its own files; its entry in `models` stayed empty.
  std::set<uint32_t> keys;
  for (const Model& m : models) keys.insert(m.keys.begin(), m.keys.end());
  int32_t status = kStatusOk;
  const std::vector<uint32_t> walked = AllKeys(&idx.cursor, &status);
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(walked, std::vector<uint32_t>(keys.begin(), keys.end()));
  EXPECT_EQ(IndexGetCount(&idx.cursor), static_cast<int64_t>(keys.size()));
  // Ordinals follow the entries: the n-th key by position is the n-th of the model.
  std::vector<uint32_t> sorted(keys.begin(), keys.end());
  for (size_t n = 0; n < sorted.size(); n += 97) {
    IndexEntry entry;
    ASSERT_EQ(IdxSeekOrdinal(&idx.cursor, static_cast<int64_t>(n) + 1, &entry), kStatusOk) << n;
    EXPECT_EQ(IdxGetValue(&entry), sorted[n]) << n;
  }
  ASSERT_EQ(IndexClose(&idx.cursor, 0), kStatusOk);
  EXPECT_EQ(CheckLines(idx.file.get()), "");
  ASSERT_EQ(idx.Close(), kStatusOk);
  // Opened again: the same entries from the disk.
  ASSERT_EQ(StoreOpenBlockFile(idx.file.get(), PathSpec(idx.path), kStoreNoBuiltinCursor),
            kStatusOk);
  ASSERT_EQ(IndexOpen(idx.file.get(), nullptr, &idx.cursor, 1, 0), kStatusOk);
  EXPECT_EQ(AllKeys(&idx.cursor, &status), sorted);
  EXPECT_EQ(CheckLines(idx.file.get()), "");
  IndexClose(&idx.cursor, 0);
}

}  // namespace
}  // namespace storage_test
}  // namespace korva
