// The recording of unflushed changes (see io_undo.h), on the system's file methods.
#include "testing/io_undo.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace korva::seam {
namespace {

struct UndoFile {
  uint64_t device;
  uint64_t inode;
  OsFile copy;  // the recording's own handle, closed when the file's records are forgotten
};
struct UndoRecord {
  size_t file;  // index in g_undo_files
  int64_t offset;
  std::string old_bytes;  // what [offset, offset + size) held (within the old size)
  int64_t old_size;
};

std::mutex g_undo_mutex;
std::vector<UndoFile> g_undo_files;
std::vector<UndoRecord> g_undo_records;

const OsFileMethods& System() {
  return *OsSystemFileMethods();
}

// The identity of an open file's disk file; false when the system could not tell it.
bool IdentityOf(const OsFile* file, uint64_t* device, uint64_t* inode) {
  if (file->device == 0 && file->inode == 0) return false;
  *device = file->device;
  *inode = file->inode;
  return true;
}

// The record slot of `file`'s disk file, made when it has none; SIZE_MAX when it cannot be
// reached again. REQUIRES: g_undo_mutex held.
size_t UndoFileOf(const OsFile* file) {
  uint64_t device = 0, inode = 0;
  if (!IdentityOf(file, &device, &inode)) return SIZE_MAX;
  for (size_t i = 0; i < g_undo_files.size(); ++i) {
    const UndoFile& f = g_undo_files[i];
    if (OsFileIsOpen(&f.copy) && f.device == device && f.inode == inode) return i;
  }
  UndoFile slot{device, inode, {}};
  OsFileInit(&slot.copy);
  if (System().duplicate(file, &slot.copy) != kOsOk) return SIZE_MAX;
  g_undo_files.push_back(slot);
  return g_undo_files.size() - 1;
}

void CloseCopy(OsFile* copy) {
  if (!OsFileIsOpen(copy)) return;
  System().close(copy);
  OsFileInit(copy);
}

// Forgets the records of slot i and closes its handle. REQUIRES: g_undo_mutex held.
void ForgetSlot(size_t i) {
  std::vector<UndoRecord> kept;
  for (UndoRecord& r : g_undo_records) {
    if (r.file != i) kept.push_back(std::move(r));
  }
  g_undo_records.swap(kept);
  CloseCopy(&g_undo_files[i].copy);
}

// Forgets the records of the disk file (device, inode). REQUIRES: g_undo_mutex held.
void ForgetFileLocked(uint64_t device, uint64_t inode) {
  for (size_t i = 0; i < g_undo_files.size(); ++i) {
    const UndoFile& f = g_undo_files[i];
    if (OsFileIsOpen(&f.copy) && f.device == device && f.inode == inode) ForgetSlot(i);
  }
}

void ForgetAllLocked() {
  for (UndoFile& f : g_undo_files) CloseCopy(&f.copy);
  g_undo_files.clear();
  g_undo_records.clear();
}

bool HoldsAnyLocked() {
  for (const UndoFile& f : g_undo_files) {
    if (OsFileIsOpen(&f.copy)) return true;
  }
  return false;
}

}  // namespace

void UndoNote(const OsFile* file, int64_t offset, uint64_t count) {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  const size_t slot = UndoFileOf(file);
  if (slot == SIZE_MAX) return;
  OsFile* copy = &g_undo_files[slot].copy;
  int64_t size = 0;
  if (System().get_size(copy, &size) != kOsOk) return;
  UndoRecord r{slot, offset, std::string(), size};
  const int64_t end =
      count == 0 ? size : std::min<int64_t>(size, offset + static_cast<int64_t>(count));
  if (offset < end) {
    r.old_bytes.resize(static_cast<size_t>(end - offset));
    uint32_t got = 0;
    System().read_at(copy, r.old_bytes.data(), static_cast<uint32_t>(r.old_bytes.size()), offset,
                     &got);
    r.old_bytes.resize(got);
  }
  g_undo_records.push_back(std::move(r));
}

void UndoForget(const OsFile* file) {
  uint64_t device = 0, inode = 0;
  if (!IdentityOf(file, &device, &inode)) return;
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  ForgetFileLocked(device, inode);
}

void UndoForgetPath(const char* path) {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  // Without records there is nothing to look up.
  if (!HoldsAnyLocked()) return;
  uint64_t device = 0, inode = 0;
  if (System().identify(path, &device, &inode) != kOsOk) return;
  ForgetFileLocked(device, inode);
}

void UndoRevert() {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  // A revert does what it can: a failure leaves that change in place and goes on.
  for (auto r = g_undo_records.rbegin(); r != g_undo_records.rend(); ++r) {
    OsFile* copy = &g_undo_files[r->file].copy;
    if (System().set_size(copy, r->old_size) != kOsOk) continue;
    uint32_t done = 0;
    if (!r->old_bytes.empty()) {
      System().write_at(copy, r->old_bytes.data(), static_cast<uint32_t>(r->old_bytes.size()),
                        r->offset, &done);
    }
  }
  ForgetAllLocked();
}

void UndoForgetAll() {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  ForgetAllLocked();
}

}  // namespace korva::seam
