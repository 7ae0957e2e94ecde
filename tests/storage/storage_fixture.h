// Helpers shared by the storage engine's tests: a temporary folder, an engine fixture, a fault
// wrapper around the engine's file door, and a block file with one index open.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fileaccess/filespec.h"
#include "storage/blockfile.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "support/temp_folder.h"

namespace korva {
namespace storage_test {

// A file specification made from a path, for the engine's calls: PathSpec(path) passes as a
// `const FAFileSpec*` for the length of the expression.
class PathSpec {
 public:
  explicit PathSpec(const std::string& path) { FAPathToSpec(&spec_, path.c_str(), true); }
  operator const FAFileSpec*() const { return &spec_; }

 private:
  FAFileSpec spec_{};
};

// The four bytes of `n`, the most significant first: a 4-byte key that sorts as the number does.
inline std::string Key4(uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                     static_cast<char>(n >> 8), static_cast<char>(n)};
}

inline int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  return bytes;
}

inline void WriteAt(const std::string& path, long offset, const void* bytes, size_t n) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fseek(f, offset, SEEK_SET);
  std::fwrite(bytes, 1, n, f);
  std::fclose(f);
}

// Faults on the engine's file door: the n-th write (or read, flush, set-size) from the arming
// fails with `status`; every call is counted. Installed by FaultyFiles, removed by its end.
struct FileFaults {
  int writes = 0;
  int reads = 0;
  int flushes = 0;
  int set_sizes = 0;
  int fail_write_at = 0;
  int fail_read_at = 0;
  int fail_set_size_at = 0;
  bool persistent = false;
  int32_t status = kStatusDiskFull;
  std::vector<const BlockFile*> flushed;  // in order
  std::vector<uint32_t> written_offsets;  // offsets of successful writes, in order
};

inline FileFaults& Faults() {
  static FileFaults faults;
  return faults;
}

inline bool Fails(int count, int at, bool persistent) {
  return at != 0 && (count == at || (persistent && count > at));
}

inline const BlockFileMethods* FaultyMethods() {
  static const BlockFileMethods methods = [] {
    BlockFileMethods m = *BlockFileDefaultMethods();
    m.read_at = [](BlockFile* file, uint32_t offset, void* buffer, uint32_t n) -> int32_t {
      FileFaults& f = Faults();
      if (Fails(++f.reads, f.fail_read_at, f.persistent)) return f.status;
      return BlockFileDefaultMethods()->read_at(file, offset, buffer, n);
    };
    m.write_at = [](BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) -> int32_t {
      FileFaults& f = Faults();
      if (Fails(++f.writes, f.fail_write_at, f.persistent)) return f.status;
      int32_t status = BlockFileDefaultMethods()->write_at(file, offset, buffer, n);
      if (status == kStatusOk) f.written_offsets.push_back(offset);
      return status;
    };
    m.set_size = [](BlockFile* file, uint32_t size) -> int32_t {
      FileFaults& f = Faults();
      if (Fails(++f.set_sizes, f.fail_set_size_at, f.persistent)) return f.status;
      return BlockFileDefaultMethods()->set_size(file, size);
    };
    m.flush = [](BlockFile* file) -> int32_t {
      FileFaults& f = Faults();
      ++f.flushes;
      f.flushed.push_back(file);
      return BlockFileDefaultMethods()->flush(file);
    };
    return m;
  }();
  return &methods;
}

// Puts the fault wrapper on the file door for its scope, with fresh counts.
class FaultyFiles {
 public:
  FaultyFiles() {
    Faults() = FileFaults{};
    previous_ = BlockFileSetMethods(FaultyMethods());
  }
  ~FaultyFiles() { BlockFileSetMethods(previous_); }
  FaultyFiles(const FaultyFiles&) = delete;
  FaultyFiles& operator=(const FaultyFiles&) = delete;
  FileFaults& operator*() { return Faults(); }
  FileFaults* operator->() { return &Faults(); }
  // Starts the counts again (after a set-up that should not count).
  void Rearm() { Faults() = FileFaults{}; }

 private:
  const BlockFileMethods* previous_;
};

// Every storage test runs with the engine initialised and no journal hook.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(StoreInit(), 0);
    g_engine.before_image = nullptr;
  }
  void TearDown() override { g_engine.before_image = nullptr; }

  korva::testing::TempFolder dir_;
};

// A plain block file with index 1 of the root cluster defined and open in `cursor`.
struct IndexedFile {
  std::unique_ptr<StorageFile> file = std::make_unique<StorageFile>();
  IndexCursor cursor{};
  std::string path;

  // Creates the file and defines the index. 0 or the first failure.
  int32_t Create(const std::string& at, uint32_t flags, uint32_t key_type, uint32_t key_length,
                 uint32_t data_length, uint32_t open_flags = kStoreNoBuiltinCursor) {
    path = at;
    int32_t status = StoreCreateBlockFile(PathSpec(path), 0, 0, 0);
    if (status != kStatusOk) return status;
    status = StoreOpenBlockFile(file.get(), PathSpec(path), open_flags);
    if (status != kStatusOk) return status;
    status = IndexDefine(file.get(), nullptr, 1, flags, key_type, key_length, data_length);
    if (status != kStatusOk) return status;
    return IndexOpen(file.get(), nullptr, &cursor, 1, 0);
  }
  int32_t Close() { return StoreCloseBlockFile(file.get()); }
  ~IndexedFile() {
    if (BlockFileIsOpen(&file->disk)) StoreCloseBlockFile(file.get());
  }
};

}  // namespace storage_test
}  // namespace korva
