#include "data_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/format.h"
#include "storage/store.h"
#include "storage/store_check.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace ozr {

namespace {

void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Takes the exclusive lock on the file at `path`: 0 and *lock, kStatusSharingViolation when
// another process holds it. (On Windows the file's open refuses a second writer by itself.)
int32_t LockFile(const std::string& path, int* lock) {
  *lock = -1;
#if defined(_WIN32)
  (void)path;
  return korva::kStatusOk;
#else
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return korva::kStatusFileNotFound;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return korva::kStatusSharingViolation;
  }
  *lock = fd;
  return korva::kStatusOk;
#endif
}

// Whether the storage file at `path` is shorter than block 0 says it was at its last commit: a
// file cut short. Told before the engine opens it, whose close would take the shorter length for
// the file's own and write it into block 0. A file with a journal beside it is left to the
// journal's recovery; one whose block 0 is no storage file's to the engine's open.
bool EndsTooSoon(const std::string& path) {
  std::error_code error;
  if (std::filesystem::exists(JournalPathOf(path), error)) return false;
  std::ifstream in(path, std::ios::binary);
  uint8_t bytes[korva::kFileHeaderSize];
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return false;
  korva::FileHeader header{};
  korva::FileHeaderDecode(bytes, &header);
  if (header.tag != korva::kTagStoreFile && header.tag != korva::kTagBlockFile) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size < header.committed.committed_length;
}

void UnlockFile(int lock) {
#if !defined(_WIN32)
  if (lock >= 0) ::close(lock);  // the lock goes with the descriptor
#else
  (void)lock;
#endif
}

}  // namespace

int32_t NoteFailure(DataFile* data, int32_t status) {
  if (status != 0 && data->failure == 0) data->failure = status;
  return status;
}

std::string JournalPathOf(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  const size_t leaf = cut == std::string::npos ? 0 : cut + 1;
  return path.substr(0, leaf) + "\xFE" + path.substr(leaf);
}

int32_t DataFileOpen(DataFile* data, const std::string& path, bool temporary, bool* created) {
  *created = false;
  const int32_t initialised = korva::StoreInit();
  if (initialised < 0) return initialised;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) return korva::kStatusBadArgument;
  const std::string full = absolute.string();
  korva::FAFileSpec spec{};
  if (korva::FAPathToSpec(&spec, full.c_str(), true) != korva::kStatusOk) {
    return korva::kStatusOutOfRange;  // the path does not fit a file specification
  }
  const bool exists = std::filesystem::exists(absolute, error);
  int lock = -1;
  if (exists && !temporary) {
    // Before anything is read: another process's uncommitted blocks are no journal to roll back.
    // (A temporary file is the process's own and made anew: it is locked once made.)
    const int32_t locked = LockFile(full, &lock);
    if (locked != korva::kStatusOk) return locked;
  }
  if (exists && !temporary && EndsTooSoon(full)) {
    UnlockFile(lock);
    return kDataFileDamaged;
  }
  if (temporary || !exists) {
    const int32_t made = korva::StoreCreate(nullptr, &spec, kDataFileCreator, kDataFileType);
    if (made == korva::kStatusOk && lock < 0) {
      const int32_t locked = LockFile(full, &lock);
      if (locked != korva::kStatusOk) return locked;
    }
    if (made != korva::kStatusOk) {
      UnlockFile(lock);
      return made;
    }
    *created = true;
  }
  auto* file = new korva::StorageFile();
  int32_t opened = korva::StoreOpen(file, &spec, korva::kStoreJournal);
  if (opened == korva::kStatusOk && !*created) {
    // Damage found now is told as such, and nothing is written over it; found later, a store's
    // blocks that do not read would look like a store that is missing or made for another
    // layout, and be made anew from the seed records.
    korva::StoreCheckResult result{};
    const int32_t problems = korva::StoreCheck(file, &result, nullptr, nullptr);
    if (problems != 0) {
      korva::StoreClose(file);
      opened = problems == korva::kStatusOutOfMemory ? problems : kDataFileDamaged;
    }
  }
  if (opened != korva::kStatusOk) {
    delete file;
    if (*created) RemoveQuietly(full);
    UnlockFile(lock);
    *created = false;
    return opened;
  }
  data->lock = lock;
  data->file = file;
  data->path = full;
  data->temporary = temporary;
  data->changed = false;
  data->failure = 0;
  data->broken = false;
  return korva::kStatusOk;
}

int32_t DataFileCommit(DataFile* data) {
  if (data->file == nullptr) return korva::kStatusBadArgument;
  // The journal tells a commit from the one before it by block 0's committed fields; a commit
  // that took no block and freed none would leave them as they were, and a crash after its
  // block-0 write, before the journal is emptied, would roll the whole commit back. A new stamp
  // at every commit keeps commits apart.
  uint32_t stamp = 0;
  int32_t status = korva::StoreGetStamp(data->file, &stamp);
  if (status != korva::kStatusOk) return status;
  const uint32_t next = stamp + 1 == 0xFFFFFFFFu ? 0 : stamp + 1;  // -1 would keep the stamp
  status = korva::StoreCommit(data->file, static_cast<int32_t>(next));
  if (status != korva::kStatusOk) {
    // Back to the last commit: the one before, or this one when its block-0 write went through
    // before the failure (a flush after it), which the stamp tells.
    const int32_t rolled = DataFileRollback(data);
    uint32_t now = 0;
    if (rolled != korva::kStatusOk || korva::StoreGetStamp(data->file, &now) != korva::kStatusOk ||
        now != next) {
      return status;
    }
  }
  data->changed = false;
  data->failure = 0;
  return korva::kStatusOk;
}

int32_t DataFileRollback(DataFile* data) {
  if (data->file == nullptr) return korva::kStatusBadArgument;
  const int32_t status = korva::StoreRollback();
  if (status != korva::kStatusOk) {
    data->broken = true;
    return status;
  }
  data->broken = false;
  data->changed = false;
  data->failure = 0;
  return korva::kStatusOk;
}

int32_t DataFileClose(DataFile* data) {
  if (data->file == nullptr) return korva::kStatusOk;
  // What was not committed is not kept: a change the model did not finish must not become a
  // commit of the close.
  int32_t status = korva::kStatusOk;
  if (data->changed || data->broken || data->failure != 0) status = DataFileRollback(data);
  const int32_t closed = korva::StoreClose(data->file);
  if (status == korva::kStatusOk) status = closed;
  delete data->file;
  data->file = nullptr;
  if (data->temporary) {
    RemoveQuietly(data->path);
    RemoveQuietly(JournalPathOf(data->path));
  }
  UnlockFile(data->lock);
  *data = DataFile();
  return status;
}

}  // namespace ozr
