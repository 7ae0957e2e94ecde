// The journaled workload the crash and fault sweeps run on a storage file of stored files: the
// file it starts from, four commits that change it in every way its users do (a stored file
// written in place and another extended, the index of a stored file's own cluster filled and
// partly emptied, a resource file inside the storage file changed through the store interface, a
// stored file deleted and another made, the close that commits last), and the state a storage
// file holds (every stored file's bytes and the entries of that index).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fileaccess/filespec.h"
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

using storage_test::AllFiles;
using storage_test::Bytes;
using storage_test::CheckLines;
using storage_test::Contents;
using storage_test::Pattern;
using storage_test::PutFile;

constexpr int kCommits = 4;                 // the close is the fourth
constexpr uint32_t kResType = 0x74657374u;  // 'test'

// The two sizes of the workload. The long one also holds the stored file "e" of kLongBytes, which
// its second commit rewrites in place and does nothing else: hundreds of blocks whose images the
// journal must hold, so that a crash sweep over it meets a commit of more blocks than the cache
// keeps, and a commit that leaves block 0's committed fields as they were.
enum class Workload { kShort, kLong };
constexpr int32_t kLongBytes = 480 * 1024;

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline FAFileSpec SpecOf(const std::string& path) {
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
// Closes a stored-file handle; one whose close failed stays allocated and is released by a second
// close. The first failure of `status` and the close.
inline int32_t CloseHandle(StoredFile* h, int32_t status) {
  const int32_t closed = StoreCloseFile(h);
  if (closed != kStatusOk) StoreCloseFile(h);
  return status != kStatusOk ? status : closed;
}

inline int32_t ReadIndex(StorageFile* file, std::vector<std::pair<std::string, uint32_t>>* out) {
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
  return CloseHandle(h, status);
}

inline int32_t ReadState(StorageFile* file, State* state) {
  const int32_t status = AllFiles(file, &state->files);
  if (status != kStatusOk) return status;
  return ReadIndex(file, &state->index);
}

inline std::string Describe(const State& s) {
  std::string out;
  for (const auto& [name, bytes] : s.files) out += name + ":" + std::to_string(bytes.size()) + " ";
  return out + "index:" + std::to_string(s.index.size());
}

// Changes the index of "idx": inserts (or deletes) the keys k000 ... of numbers [from, to).
inline int32_t ChangeIndex(StorageFile* file, int from, int to, bool insert) {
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
  return CloseHandle(h, status);
}

// Writes `bytes` into the stored file `name` at `offset` (beyond the end extends it).
inline int32_t WriteAt(StorageFile* file, const char* name, int32_t offset, const Bytes& bytes) {
  StoredFile* h = StoreOpenFile(file, name, kFAOpenReadWrite);
  if (h == nullptr) return StoreFileError(nullptr);
  const int32_t n = StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0, offset);
  const int32_t status = n == static_cast<int32_t>(bytes.size()) ? kStatusOk : StoreFileError(h);
  return CloseHandle(h, status);
}

// The resource file "res" inside the storage file, through the store interface.
inline int32_t ChangeResources(StorageFile* file) {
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

// The workload's commits, each a function of the open storage file (the last one ends with the
// close, which commits). Without `statuses` every step runs whatever it answers; with it the
// answers go there in order and the phase stops at the first failure (as an application does
// that meets one: it rolls back rather than commit half its changes).
inline void Phase(StorageFile* file, int phase, std::vector<int32_t>* statuses = nullptr,
                  Workload size = Workload::kShort) {
  std::vector<std::function<int32_t()>> steps;
  switch (phase) {
    case 1:
      steps = {[=] { return WriteAt(file, "a", 100, Pattern(1500, 11)); },   // in place
               [=] { return WriteAt(file, "b", 250, Pattern(30000, 12)); },  // new blocks
               [=] { return ChangeIndex(file, 0, 150, true); }};  // the index grows by splits
      // The long workload changes the resources here, so that its second commit is a rewrite in
      // place alone: it takes and frees no block and keeps the stamp, so that block 0's committed
      // fields stay as the first commit left them.
      if (size == Workload::kLong) steps.push_back([=] { return ChangeResources(file); });
      steps.push_back([=] { return StoreCommit(file, 1); });
      break;
    case 2:
      if (size == Workload::kLong) {
        steps = {[=] { return WriteAt(file, "e", 0, Pattern(kLongBytes, 16)); },
                 [=] { return StoreCommit(file, -1); }};
      } else {
        steps = {[=] { return ChangeResources(file); }, [=] { return StoreCommit(file, 2); }};
      }
      break;
    case 3:
      steps = {[=] { return StoreDeleteFile(file, "c"); },
               [=] { return PutFile(file, "d", Pattern(20000, 13)); },
               [=] { return ChangeIndex(file, 20, 110, false); },            // merges
               [=] { return WriteAt(file, "a", 2900, Pattern(3000, 14)); },  // past the end
               [=] { return StoreCommit(file, 3); }};
      break;
    case 4:
      steps = {[=] { return WriteAt(file, "b", 0, Pattern(12000, 15)); },
               [=] { return ChangeIndex(file, 150, 200, true); }};
      break;
  }
  for (const auto& step : steps) {
    const int32_t status = step();
    if (statuses == nullptr) continue;
    statuses->push_back(status);
    if (status != kStatusOk) return;
  }
}

// The storage file the workload starts from: "a" of 3000 bytes, "b" of 250, "c" of 40, the
// stored file "idx" with an index of string keys, and the resource file "res" of 3 resources
// (and for the long workload "e").
inline void MakeWorkloadBase(const FAFileSpec* spec, Workload size = Workload::kShort) {
  ASSERT_EQ(StoreCreate(nullptr, spec, 0, 0), kStatusOk);
  auto file = std::make_unique<StorageFile>();
  ASSERT_EQ(StoreOpen(file.get(), spec, kStoreJournal), kStatusOk);
  ASSERT_EQ(PutFile(file.get(), "a", Pattern(3000, 1)), kStatusOk);
  ASSERT_EQ(PutFile(file.get(), "b", Pattern(250, 2)), kStatusOk);
  ASSERT_EQ(PutFile(file.get(), "c", Pattern(40, 3)), kStatusOk);
  if (size == Workload::kLong) {
    ASSERT_EQ(PutFile(file.get(), "e", Pattern(kLongBytes, 4)), kStatusOk);
  }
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
}

}  // namespace korva::testing
