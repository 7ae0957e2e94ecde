// Fuzz target: a storage file that a crash left in the middle of a change, beside a journal of
// arbitrary bytes, opened with journaling (which rolls the journal back) and checked.
//
// The fixture, built once: a storage file whose last commit holds the stored files "alpha" and
// "beta" (the commit state), then changed without a commit (alpha rewritten in part, beta
// deleted, "gamma" created) and flushed, so that the file on disk holds the whole change (the
// changed state) and its journal the before-images that undo it. The file's bytes at that moment
// are what every input starts from; the input is the journal's bytes (the seeds are the journal
// as the engine left it, and cut or changed copies of it). With the environment variable
// KORVA_FUZZ_SEED_OUT naming a folder, the initialisation writes the fixture's journal there.
//
// Whatever the journal holds: the journaled open succeeds or refuses; the check of the whole file
// ends; a file the check finds sound has every stored file read whole; the intact journal brings
// back the commit state exactly; the close releases the cache. With KORVA_FUZZ_STRICT_JOURNAL set,
// a file the check finds sound must also hold exactly one whole state, the commit state or the
// changed state (a journal cut at an image boundary or holding images refused for their check
// value is rolled back in part today, and the mix it leaves passes the check).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "fileaccess/filespec.h"
#include "fuzz_support.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/storedfile.h"

namespace {

using korva::fuzz::Fail;
using Contents = std::map<std::string, std::string>;

const char kFile[] = "file.store";
const char kJournal[] = "\xFE" "file.store";

struct Fixture {
  korva::fuzz::ScratchFolder folder;
  std::string crashed;  // the storage file's bytes in the middle of the change
  std::string journal;  // its journal at that moment
  Contents committed;
  Contents changed;
};

Fixture& F() {
  static Fixture* fixture = new Fixture;
  return *fixture;
}

korva::FAFileSpec Spec() {
  korva::FAFileSpec spec;
  if (korva::FAPathToSpec(&spec, F().folder.Path(kFile).c_str(), true) != 0) {
    Fail("no file specification for the scratch file");
  }
  return spec;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

void WriteStored(korva::StorageFile* file, const char* name, const std::string& bytes,
                 int32_t at) {
  korva::StoredFile* h = korva::StoreOpenFile(file, name, korva::kFAOpenReadWrite);
  if (h == nullptr) Fail("the fixture cannot open %s", name);
  const int32_t n = korva::StoreWriteFile(h, bytes.data(), static_cast<int32_t>(bytes.size()),
                                          korva::kFAFromStart, at);
  if (n != static_cast<int32_t>(bytes.size())) Fail("the fixture cannot write %s", name);
  if (korva::StoreCloseFile(h) != 0) Fail("the fixture cannot close %s", name);
}

// Every stored file's bytes; false when one cannot be read whole.
bool ReadContents(korva::StorageFile* file, size_t file_size, Contents* out) {
  korva::StoredFileInfo info;
  long steps = 0;
  for (int32_t s = korva::StoreFirstFile(file, &info); s == 0;
       s = korva::StoreNextFile(file, &info)) {
    if (++steps > static_cast<long>(file_size / korva::kBlockSize) * 80 + 1) {
      Fail("the enumeration of stored files does not end");
    }
    korva::StoredFile* h = korva::StoreOpenFile(file, info.name, korva::kFAOpenRead);
    if (h == nullptr) return false;
    const int32_t length = korva::StoreGetEOF(h);
    if (length < 0 || static_cast<size_t>(length) > file_size) {
      korva::StoreCloseFile(h);
      return false;
    }
    std::string bytes(static_cast<size_t>(length), '\0');
    const int32_t n = korva::StoreReadFile(h, bytes.data(), length, korva::kFAFromStart, 0);
    korva::StoreCloseFile(h);
    if (n != length) return false;
    (*out)[info.name] = bytes;
  }
  return true;
}

void BuildFixture() {
  Fixture& f = F();
  const korva::FAFileSpec spec = Spec();
  if (korva::StoreCreate(nullptr, &spec, 0, 0) != 0) Fail("the fixture cannot be created");
  auto file = std::make_unique<korva::StorageFile>();
  f.committed = {{"alpha", Pattern(3000, 1)}, {"beta", Pattern(2100, 2)}};
  if (korva::StoreOpen(file.get(), &spec, korva::kStoreJournal) != 0) Fail("fixture open");
  for (const auto& [name, bytes] : f.committed) {
    if (korva::StoreCreateFile(file.get(), name.c_str(), 1, 0) != 0) Fail("fixture create");
    WriteStored(file.get(), name.c_str(), bytes, 0);
  }
  if (korva::StoreClose(file.get()) != 0) Fail("fixture close");

  // The change, flushed but not committed.
  if (korva::StoreOpen(file.get(), &spec, korva::kStoreJournal) != 0) Fail("fixture reopen");
  const std::string middle = Pattern(1500, 3);
  WriteStored(file.get(), "alpha", middle, 700);
  if (korva::StoreDeleteFile(file.get(), "beta") != 0) Fail("fixture delete");
  if (korva::StoreCreateFile(file.get(), "gamma", 1, 0) != 0) Fail("fixture create gamma");
  const std::string gamma = Pattern(1200, 4);
  WriteStored(file.get(), "gamma", gamma, 0);
  if (korva::StoreFlush(file.get()) != 0) Fail("fixture flush");
  f.crashed = ReadAll(f.folder.Native(kFile));
  f.journal = ReadAll(f.folder.Native(kJournal));
  if (f.journal.empty()) Fail("the fixture's change left no journal");
  std::string alpha = f.committed["alpha"];
  alpha.replace(700, middle.size(), middle);
  f.changed = {{"alpha", alpha}, {"gamma", gamma}};
  korva::StoreClose(file.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (korva::StoreInit() < 0) Fail("the engine does not initialise");
  BuildFixture();
  if (const char* out = std::getenv("KORVA_FUZZ_SEED_OUT")) {
    const std::string& j = F().journal;
    std::ofstream(std::string(out) + "/journal_whole", std::ios::binary) << j;
    std::ofstream(std::string(out) + "/journal_first_image", std::ios::binary)
        << j.substr(0, korva::kBlockSize);
    std::ofstream(std::string(out) + "/journal_last_image", std::ios::binary)
        << j.substr(j.size() - korva::kBlockSize);
    std::ofstream(std::string(out) + "/journal_cut_inside", std::ios::binary)
        << j.substr(0, j.size() - 300);
    std::string flipped = j;
    flipped[0x20] = static_cast<char>(flipped[0x20] ^ 0x40);
    std::ofstream(std::string(out) + "/journal_image_changed", std::ios::binary) << flipped;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = F();
  f.folder.Write(kFile, f.crashed.data(), f.crashed.size());
  f.folder.Write(kJournal, data, size);
  const korva::FAFileSpec spec = Spec();
  auto file = std::make_unique<korva::StorageFile>();
  const int32_t opened = korva::StoreOpen(file.get(), &spec, korva::kStoreJournal);
  if (opened != 0) {
    if (opened > 0) Fail("the open answered %d", opened);
    if (korva::g_engine.cache.users != 0) Fail("a failed open left the cache in use");
    return 0;
  }
  korva::StoreCheckResult check{};
  long lines = 0;
  const int32_t problems = korva::StoreCheck(
      file.get(), &check,
      [](const char*, void* arg) {
        if (++*static_cast<long*>(arg) > 100000) Fail("the check does not stop telling problems");
      },
      &lines);
  Contents contents;
  const bool readable = ReadContents(file.get(), f.crashed.size() + size, &contents);
  // The journal as the engine left it brings back the last commit exactly.
  const bool intact = size == f.journal.size() && std::memcmp(data, f.journal.data(), size) == 0;
  if (intact && (problems != 0 || !readable || contents != f.committed)) {
    Fail("the intact journal does not bring back the last commit (%d problems)", problems);
  }
  // A file the check finds sound reads whole.
  if (problems == 0 && !readable) {
    Fail("a file the check finds sound has a stored file that does not read");
  }
  // A journal cut at an image boundary, or with images refused for their check value, is rolled
  // back in part, and the file may then hold a mix of the two states that the check cannot see:
  // with KORVA_FUZZ_STRICT_JOURNAL set, a sound file must hold one whole state.
  static const bool strict = std::getenv("KORVA_FUZZ_STRICT_JOURNAL") != nullptr;
  if (strict && problems == 0 && contents != f.committed && contents != f.changed) {
    std::string names;
    for (const auto& [name, bytes] : contents) names += name + " ";
    Fail("a sound file after the rollback holds neither commit: %s", names.c_str());
  }
  korva::StoreClose(file.get());
  if (korva::g_engine.cache.users != 0) Fail("the close left the cache in use");
  return 0;
}
