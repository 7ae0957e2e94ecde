// Fuzz target: a storage file of arbitrary bytes, opened, checked, read and changed.
//
// Input: an option byte, then the file's bytes. Option bits: 1 open as a storage file for stored
// files (StoreOpen, the directory cursor on index 0) rather than as a block file; 2 deferred
// writing; 4 change every index the check finds sound (inserts and deletes of keys taken from the
// file's bytes); 8 let the check repair ordinal counts; 16 (with 1) recover what the file holds
// into a new storage file afterwards (StoreSalvage, the file opened again as a block file).
//
// Whatever the bytes: the open either succeeds or leaves nothing behind; the check of each of the
// 24 index slots returns; an index the check finds sound walks within the number of entries its
// blocks can hold (and, after a repairing check, meets as many entries as it counts); a sound
// index stays sound after it is changed; the enumeration of the stored files by name, and the
// check of the whole storage file, end within what the file's blocks can hold (reaching that
// bound is a failure: a walk that does not end); the close releases the block cache (no user
// left); a recovery copies without failing into a new storage file that the check finds sound,
// telling each stored file once, and every stored file it tells saved whole through its list tree
// reads back with the bytes the damaged file gives for it (when that file reads them whole).
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fileaccess/filespec.h"
#include "fuzz_support.h"
#include "storage/btree.h"
#include "storage/cluster.h"
#include "storage/engine.h"
#include "storage/errors.h"
#include "storage/format.h"
#include "storage/store.h"
#include "storage/store_check.h"
#include "storage/store_salvage.h"
#include "storage/storedfile.h"

namespace {

using korva::fuzz::Fail;

const korva::fuzz::ScratchFolder& Scratch() {
  static const korva::fuzz::ScratchFolder folder;
  return folder;
}

// The most entries the file's blocks can hold: entries are at least 13 bytes in 1004-byte entry
// areas, one node per block.
int64_t EntryBound(size_t file_size) {
  return static_cast<int64_t>(file_size / korva::kBlockSize + 1) * (1004 / 13 + 1);
}

// Walks an index the check found sound from its first entry: the walk ends within the number of
// entries the file's blocks can hold, and after a repairing check it meets as many entries as the
// index counts. (The check looks at the tree's shape, tags, addresses, lengths and ordinal counts,
// not at the order of the keys, so a damaged file may hold a sound tree of keys out of order.)
void Walk(korva::IndexCursor* cursor, size_t file_size, int32_t index, bool repaired) {
  const int64_t limit = EntryBound(file_size);
  korva::IdxFirst(cursor);
  korva::IndexEntry entry{};
  int64_t walked = 0;
  int32_t status;
  while ((status = korva::IdxNext(cursor, &entry)) == 0) {
    if (++walked > limit) {
      Fail("index %d walks past %lld entries", index, static_cast<long long>(limit));
    }
  }
  if (status != korva::kIdxEnd || !repaired) return;
  if (walked != korva::IndexGetCount(cursor)) {
    Fail("index %d holds %lld entries but counts %lld", index, static_cast<long long>(walked),
         static_cast<long long>(korva::IndexGetCount(cursor)));
  }
}

// Enumerates the stored files by name (StoreFirstFile, StoreNextFile): the enumeration ends
// within as many steps as the directory can hold entries.
void WalkNames(korva::StorageFile* file, size_t file_size) {
  const int64_t limit = EntryBound(file_size);
  korva::StoredFileInfo info;
  int64_t steps = 0;
  for (int32_t status = korva::StoreFirstFile(file, &info); status == 0;
       status = korva::StoreNextFile(file, &info)) {
    if (++steps > limit) {
      Fail("the enumeration of stored files walks past %lld names", static_cast<long long>(limit));
    }
  }
}

struct CheckLines {
  int64_t lines;
  int64_t limit;
};

void CountLine(const char*, void* arg) {
  CheckLines* c = static_cast<CheckLines*>(arg);
  if (++c->lines > c->limit) {
    Fail("the check tells more than %lld problems", static_cast<long long>(c->limit));
  }
}

// The check of the whole file ends and tells at most a few problems per block.
void CheckWhole(korva::StorageFile* file, size_t file_size) {
  CheckLines lines{0, EntryBound(file_size) * 4};
  korva::StoreCheckResult result{};
  korva::StoreCheck(file, &result, CountLine, &lines);
}

// The bytes of the stored file `name`, read whole; false when they do not read.
bool ReadStored(korva::StorageFile* file, const char* name, size_t limit, std::string* out) {
  korva::StoredFile* h = korva::StoreOpenFile(file, name, korva::kFAOpenRead);
  if (h == nullptr) return false;
  const int32_t length = korva::StoreGetEOF(h);
  bool whole = length >= 0 && static_cast<size_t>(length) <= limit;
  if (whole) {
    out->assign(static_cast<size_t>(length), '\0');
    whole = korva::StoreReadFile(h, out->data(), length, korva::kFAFromStart, 0) == length;
  }
  korva::StoreCloseFile(h);
  return whole;
}

struct Told {
  std::vector<std::pair<std::string, std::string>> whole;  // (name in the damaged file, saved as)
  long count = 0;
  long limit = 0;
};

// Recovers the file at `spec` into a new storage file and checks the copy.
void Recover(const korva::FAFileSpec& spec, size_t file_size) {
  auto source = std::make_unique<korva::StorageFile>();
  if (korva::StoreOpenBlockFile(source.get(), &spec, korva::kStoreNoBuiltinCursor) != 0) return;
  korva::FAFileSpec copy_spec;
  if (korva::FAPathToSpec(&copy_spec, Scratch().Path("copy.store").c_str(), true) != 0 ||
      korva::StoreCreate(nullptr, &copy_spec, 0, 0) != 0) {
    Fail("no new storage file for the copy");
  }
  auto copy = std::make_unique<korva::StorageFile>();
  if (korva::StoreOpen(copy.get(), &copy_spec, korva::kStoreDeferred) != 0) {
    Fail("the new storage file does not open");
  }
  Told told;
  told.limit = EntryBound(file_size) * 2;
  korva::SalvageResult result{};
  const int32_t status = korva::StoreSalvage(
      source.get(), copy.get(), korva::kSalvageFindUnnamed,
      [](const korva::SalvageFileReport& r, void* arg) {
        Told* t = static_cast<Told*>(arg);
        if (++t->count > t->limit) Fail("the recovery tells more than %ld stored files", t->limit);
        // (Blocks found by their marks where the list tree names another block are not what a
        // read of the damaged file gives: those files are left out of the comparison.)
        if (r.saved_name[0] != '\0' && r.lost_bytes == 0 && r.lost_blocks == 0 &&
            r.found_by_scan == 0 && r.source_name[0] != '\0') {
          t->whole.emplace_back(r.source_name, r.saved_name);
        }
      },
      &told, &result);
  if (status != 0 && status != korva::kStoreNotStorageFile) {
    Fail("the recovery fails: %d", status);
  }
  if (result.files != told.count) Fail("the recovery counts %d files, told %ld", result.files, told.count);
  // The stored files saved whole read as the damaged file gives them, where it gives them whole.
  std::vector<std::string> given(told.whole.size());
  std::vector<bool> readable(told.whole.size());
  korva::StoreCloseBlockFile(source.get());
  if (korva::StoreClose(copy.get()) != 0) Fail("the copy does not close");
  auto damaged = std::make_unique<korva::StorageFile>();
  const bool damaged_open = korva::StoreOpen(damaged.get(), &spec, 0) == 0;
  for (size_t i = 0; damaged_open && i < told.whole.size(); ++i) {
    readable[i] = ReadStored(damaged.get(), told.whole[i].first.c_str(), file_size, &given[i]);
  }
  if (damaged_open) korva::StoreClose(damaged.get());
  if (korva::StoreOpen(copy.get(), &copy_spec, 0) != 0) Fail("the copy does not open again");
  korva::StoreCheckResult check{};
  const int32_t problems = korva::StoreCheck(copy.get(), &check, nullptr, nullptr);
  if (problems != 0) Fail("the check finds %d problems in the copy", problems);
  for (size_t i = 0; i < told.whole.size(); ++i) {
    if (!readable[i]) continue;  // a header file, or one the damaged file does not give whole
    std::string saved;
    if (!ReadStored(copy.get(), told.whole[i].second.c_str(), file_size * 2, &saved)) {
      Fail("\"%s\", saved whole, does not read in the copy", told.whole[i].second.c_str());
    }
    if (saved != given[i]) {
      Fail("\"%s\", saved whole, reads other bytes than the damaged file gives",
           told.whole[i].first.c_str());
    }
  }
  korva::StoreClose(copy.get());
  if (korva::g_engine.cache.users != 0) Fail("the recovery left the cache in use");
}

// Inserts and deletes keys made of the file's bytes.
void Change(korva::IndexCursor* cursor, const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i + 16 <= size && i < 16 * 40; i += 16) {
    korva::IndexEntry e{};
    uint8_t data[112] = {};
    std::memcpy(data, bytes + i, 16);
    char key[17] = {};
    std::memcpy(key, bytes + i, 16);
    for (int k = 0; k < 16; ++k) key[k] = key[k] == 0 ? 'a' : key[k];  // a string ends at a zero
    korva::IdxMakeEntry(cursor, &e, cursor->string_keys ? static_cast<const void*>(key) : data,
                        static_cast<uint32_t>(i), data);
    if ((bytes[i] & 3) == 0) {
      korva::IdxDelete(cursor, &e);
    } else {
      korva::IdxInsert(cursor, &e);
    }
  }
  korva::IndexSave(cursor, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (korva::StoreInit() < 0) Fail("the engine does not initialise");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const uint8_t* image = data + 1;
  const size_t image_size = size - 1;
  Scratch().Write("file.store", image, image_size);
  korva::FAFileSpec spec;
  if (korva::FAPathToSpec(&spec, Scratch().Path("file.store").c_str(), true) != 0) {
    Fail("no file specification for the scratch file");
  }
  auto file = std::make_unique<korva::StorageFile>();
  const bool for_files = (options & 1) != 0;
  const uint32_t flags = (options & 2) != 0 ? korva::kStoreDeferred : 0;
  const int32_t opened = for_files ? korva::StoreOpen(file.get(), &spec, flags)
                                   : korva::StoreOpenBlockFile(
                                         file.get(), &spec, flags | korva::kStoreNoBuiltinCursor);
  if (opened != 0) {
    if (korva::g_engine.cache.users != 0) Fail("a failed open left the cache in use");
    return 0;
  }
  const uint32_t check_flags =
      korva::kIdxCheckContinue | ((options & 8) ? korva::kIdxCheckRepair : 0);
  for (int32_t index = 0; index < korva::kClusterSlots; ++index) {
    if (for_files && index == korva::kDirectoryIndex) continue;  // its cursor is open
    const int32_t checked = korva::IdxCheck(file.get(), korva::kRootClusterAddress, index,
                                            check_flags, nullptr, nullptr);
    if (checked != 0) continue;
    korva::IndexCursor cursor{};
    if (korva::IndexOpen(file.get(), nullptr, &cursor, index, 0) != 0) continue;
    Walk(&cursor, image_size, index, (options & 8) != 0);
    if ((options & 4) != 0) {
      Change(&cursor, image, image_size);
      korva::IndexClose(&cursor, 0);
      const int32_t again = korva::IdxCheck(file.get(), korva::kRootClusterAddress, index,
                                            korva::kIdxCheckContinue, nullptr, nullptr);
      if (again > 0) Fail("index %d was sound and is not after changes (%d)", index, again);
      continue;
    }
    korva::IndexClose(&cursor, 0);
  }
  if (for_files) Walk(&file->directory, image_size, korva::kDirectoryIndex, false);
  if (for_files) WalkNames(file.get(), image_size);
  CheckWhole(file.get(), image_size);
  if (for_files) {
    korva::StoreClose(file.get());
  } else {
    korva::StoreCloseBlockFile(file.get());
  }
  if (korva::g_engine.cache.users != 0) Fail("the close left the cache in use");
  if (for_files && (options & 16) != 0) Recover(spec, image_size);
  return 0;
}
