// Stored files against plain files through file access: 64 MiB written from the start and read
// back sequentially, in calls of 4 KiB and of 64 KiB.
//
// A plain file: FACreate, FAOpen, FAWrite or FARead per call, FAClose. A stored file: a storage
// file made for stored files, opened as the store interface opens it (write mode 3: every write
// reaches the file before it returns), StoreCreateFile, StoreOpenFile, StoreWriteFile or
// StoreReadFile per call, StoreCloseFile, StoreClose. A write run makes its file from nothing and
// ends with it closed; a read run opens a file written once and reads it to its end. Both are
// timed by the clock on the wall: the work waits on the file system.
//
// Equal durability: the stored file's close flushes its storage file to the disk, as it must, so
// the plain file a write run is compared with is flushed (FAFlush) before its close too. Reads
// compare plain reads with stored reads, neither flushed; both files were written once before.
// The plain file stays a loop of plain reads (what an application does with a file of its own);
// the storage file may serve the stored file's reads from its read view (a memory map of the
// file, the first two reads of each 64 KiB chunk from the system), as the engine reads every
// storage file it opens.
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "figures.h"
#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/store.h"
#include "storage/storedfile.h"
#include "support/temp_folder.h"
#include "table.h"

namespace korva::bench {
namespace {

constexpr int32_t kTotal = 64 << 20;
constexpr char kStoredName[] = "payload";

const std::vector<uint8_t>& Payload() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> b(static_cast<size_t>(kTotal));
    std::mt19937 random(64);
    for (size_t i = 0; i < b.size(); i += 4) {
      const uint32_t r = random();
      std::memcpy(b.data() + i, &r, 4);
    }
    return b;
  }();
  return bytes;
}

korva::testing::TempFolder& Folder() {
  static korva::testing::TempFolder folder;
  return folder;
}

FAFileSpec SpecOf(const std::string& path) {
  FAFileSpec spec{};
  FAPathToSpec(&spec, path.c_str(), true);
  return spec;
}

// ---- Plain files --------------------------------------------------------------------------------

bool PlainWrite(const std::string& path, int32_t chunk) {
  std::filesystem::remove(path);
  const FAFileSpec spec = SpecOf(path);
  if (FACreate(&spec, 0, 0) != kStatusOk) return false;
  FAHandle* h = FAOpen(&spec, kFAOpenWrite);
  if (h == nullptr) return false;
  const uint8_t* bytes = Payload().data();
  bool ok = true;
  for (int32_t at = 0; at < kTotal && ok; at += chunk) {
    ok = FAWrite(h, bytes + at, chunk, kFAFromCurrent, 0) == chunk;
  }
  ok = ok && FAFlush(h) == kStatusOk;
  return FAClose(h) == kStatusOk && ok;
}

bool PlainRead(const std::string& path, int32_t chunk, std::vector<uint8_t>* buffer) {
  const FAFileSpec spec = SpecOf(path);
  FAHandle* h = FAOpen(&spec, kFAOpenRead);
  if (h == nullptr) return false;
  int64_t total = 0;
  for (;;) {
    const int32_t got = FARead(h, buffer->data(), chunk, kFAFromCurrent, 0);
    total += got;
    if (got < chunk) break;
  }
  return FAClose(h) == kStatusOk && total == kTotal;
}

// ---- Stored files -------------------------------------------------------------------------------

bool StoredWrite(const std::string& path, int32_t chunk) {
  std::filesystem::remove(path);
  const FAFileSpec spec = SpecOf(path);
  auto file = std::make_unique<StorageFile>();
  if (StoreCreate(nullptr, &spec, 0, 0) != kStatusOk) return false;
  if (StoreOpen(file.get(), &spec, 0) != kStatusOk) return false;
  bool ok = StoreCreateFile(file.get(), kStoredName, kStoredKindInterface, 0) == kStatusOk;
  StoredFile* h = ok ? StoreOpenFile(file.get(), kStoredName, kFAOpenReadWrite) : nullptr;
  ok = h != nullptr;
  const uint8_t* bytes = Payload().data();
  for (int32_t at = 0; at < kTotal && ok; at += chunk) {
    ok = StoreWriteFile(h, bytes + at, chunk, kFAFromCurrent, 0) == chunk;
  }
  if (h != nullptr) ok = StoreCloseFile(h) == kStatusOk && ok;
  return StoreClose(file.get()) == kStatusOk && ok;
}

bool StoredRead(const std::string& path, int32_t chunk, std::vector<uint8_t>* buffer) {
  const FAFileSpec spec = SpecOf(path);
  auto file = std::make_unique<StorageFile>();
  if (StoreOpen(file.get(), &spec, 0) != kStatusOk) return false;
  StoredFile* h = StoreOpenFile(file.get(), kStoredName, kFAOpenRead);
  bool ok = h != nullptr;
  int64_t total = 0;
  while (ok) {
    const int32_t got = StoreReadFile(h, buffer->data(), chunk, kFAFromCurrent, 0);
    total += got;
    if (got < chunk) break;
  }
  if (h != nullptr) ok = StoreCloseFile(h) == kStatusOk && ok;
  return StoreClose(file.get()) == kStatusOk && ok && total == kTotal;
}

// The file a read run reads, written once with 64 KiB calls.
const std::string& Written(bool stored) {
  static std::string paths[2];
  std::string& path = paths[stored ? 1 : 0];
  if (!path.empty()) return path;
  const std::string p = Folder().Native(stored ? "read.stored" : "read.plain");
  if (stored ? StoredWrite(p, 64 << 10) : PlainWrite(p, 64 << 10)) path = p;
  return path;
}

void RunWrite(benchmark::State& state, bool stored, int32_t chunk) {
  const std::string path = Folder().Native(stored ? "write.stored" : "write.plain");
  Payload();
  for (auto _ : state) {
    if (!(stored ? StoredWrite(path, chunk) : PlainWrite(path, chunk))) {
      state.SkipWithError("the write failed");
      break;
    }
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

void RunRead(benchmark::State& state, bool stored, int32_t chunk) {
  const std::string& path = Written(stored);
  if (path.empty()) {
    state.SkipWithError("the file to read could not be written");
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(chunk));
  for (auto _ : state) {
    if (!(stored ? StoredRead(path, chunk, &buffer) : PlainRead(path, chunk, &buffer))) {
      state.SkipWithError("the read failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}

}  // namespace

void RegisterStoredFileFigures() {
  if (!Folder().ok()) return;
  StoreInit();
  for (int32_t chunk : {4 << 10, 64 << 10}) {
    const std::string k = std::to_string(chunk >> 10);
    for (bool stored : {false, true}) {
      const std::string kind = stored ? "stored" : "plain";
      AddRun("file/write/" + kind + "/" + k,
             [stored, chunk](benchmark::State& s) { RunWrite(s, stored, chunk); })
          ->Iterations(1)
          ->Repetitions(5)
          ->UseRealTime();
      AddRun("file/read/" + kind + "/" + k,
             [stored, chunk](benchmark::State& s) { RunRead(s, stored, chunk); })
          ->Iterations(1)
          ->Repetitions(5)
          ->UseRealTime();
    }
    Figure write{"stored file, write 64 MiB in " + k + " KiB calls",
                 "plain file flushed before its close",
                 "file/write/stored/" + k,
                 "file/write/plain/" + k,
                 Goal::kSpeedAtLeast,
                 0.4,
                 "",
                 ""};
    write.clock = Clock::kReal;
    AddFigure(write);
    Figure read{"stored file, read 64 MiB in " + k + " KiB calls",
                "plain file",
                "file/read/stored/" + k,
                "file/read/plain/" + k,
                Goal::kSpeedAtLeast,
                0.5,
                "",
                ""};
    read.clock = Clock::kReal;
    AddFigure(read);
  }
}

}  // namespace korva::bench
