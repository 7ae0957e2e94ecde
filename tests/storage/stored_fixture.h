// Helpers of the tests of stored files, the journal and locations: a storage file of stored files
// made and opened in a temporary folder, whole stored files written and read in one call, the
// whole-file check, and the journal's path.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/journal.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/storedfile.h"
#include "storage_fixture.h"
#include "testing/os_seam.h"

namespace korva {
namespace storage_test {

using Bytes = std::vector<uint8_t>;
using Contents = std::map<std::string, Bytes>;

// The journal beside the storage file at `path`: its name with the byte 0xFE before it.
inline std::string JournalOf(const std::string& path) {
  const size_t leaf = path.find_last_of("/\\") + 1;  // Windows: either separator
  return path.substr(0, leaf) + "\xFE" + path.substr(leaf);
}

inline bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

inline Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

// Writes `bytes` as the whole content of the stored file `name` (created when missing).
inline int32_t PutFile(StorageFile* file, const std::string& name, const Bytes& bytes) {
  int32_t status = StoreCreateFile(file, name.c_str(), 1, FourCharCode("DATA"));
  if (status != kStatusOk && status != kStoreNameExists) return status;
  if (status == kStoreNameExists) {
    status = StoreEmptyFile(file, name.c_str());
    if (status != kStatusOk) return status;
  }
  StoredFile* h = StoreOpenFile(file, name.c_str(), kFAOpenReadWrite);
  if (h == nullptr) return StoreFileError(nullptr);
  const int32_t n = StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
  status = n == static_cast<int32_t>(bytes.size()) ? kStatusOk : StoreFileError(h);
  const int32_t closed = StoreCloseFile(h);
  if (closed != kStatusOk) StoreCloseFile(h);  // a failed close leaves the handle to release
  return status != kStatusOk ? status : closed;
}

// The whole content of the stored file `name` into `out`. 0 or the failure.
inline int32_t GetFile(StorageFile* file, const std::string& name, Bytes* out) {
  StoredFile* h = StoreOpenFile(file, name.c_str(), kFAOpenRead);
  if (h == nullptr) return StoreFileError(nullptr);
  const int32_t length = StoreGetEOF(h);
  out->assign(static_cast<size_t>(length > 0 ? length : 0), 0);
  const int32_t n = StoreReadFile(h, out->data(), length, 0, 0);
  const int32_t status = n == length ? kStatusOk : StoreFileError(h);
  const int32_t closed = StoreCloseFile(h);
  if (closed != kStatusOk) StoreCloseFile(h);  // a failed close leaves the handle to release
  return status != kStatusOk ? status : closed;
}

// Every stored file by name, read through the directory.
inline int32_t AllFiles(StorageFile* file, Contents* out) {
  out->clear();
  StoredFileInfo info;
  int32_t status = StoreFirstFile(file, &info);
  while (status == kStatusOk) {
    Bytes bytes;
    const int32_t got = GetFile(file, info.name, &bytes);
    if (got != kStatusOk) return got;
    (*out)[info.name] = bytes;
    status = StoreNextFile(file, &info);
  }
  return status == kIdxEnd ? kStatusOk : status;
}

// The check of the whole file: the lines it told, empty when sound (no problem, no lost block).
inline std::string CheckLines(StorageFile* file) {
  std::string lines;
  StoreCheckResult result{};
  const int32_t status = StoreCheck(
      file, &result,
      [](const char* text, void* arg) {
        *static_cast<std::string*>(arg) += std::string(text) + "\n";
      },
      &lines);
  if (status < 0) lines += "the check failed with status " + std::to_string(status) + "\n";
  return lines;
}

// A test with the engine initialised, the journal options and the I/O fault seam reset, and a
// storage file of stored files at `path_`.
class StoredTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StoreSetJournalOptions(0);
    OsFaultResetIo();
    path_ = dir_.Native("store.bjm");
    ASSERT_EQ(StoreCreate(nullptr, PathSpec(path_), 0, 0), kStatusOk);
  }
  void TearDown() override {
    OsFaultResetIo();
    if (open_ && BlockFileIsOpen(&file_->disk)) StoreClose(file_.get());
    StoreSetJournalOptions(0);
    EngineTest::TearDown();
  }

  // Opens `path_` into `file_` with `flags`.
  int32_t Open(uint32_t flags = 0) {
    file_ = std::make_unique<StorageFile>();
    open_ = true;
    return StoreOpen(file_.get(), PathSpec(path_), flags);
  }
  int32_t Close() {
    open_ = false;
    return StoreClose(file_.get());
  }
  StorageFile* F() { return file_.get(); }

  std::string path_;
  std::unique_ptr<StorageFile> file_ = std::make_unique<StorageFile>();
  bool open_ = false;
};

}  // namespace storage_test
}  // namespace korva
