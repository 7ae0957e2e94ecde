// The recording of unflushed changes, shared by both platform implementations (see
// io_undo_internal.h).
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/io_fault_internal.h"
#include "platform/io_undo_internal.h"

namespace korva {
namespace {

struct UndoFile {
  uint64_t device;
  uint64_t inode;
  intptr_t handle;  // the recording's own, closed when the file's records are forgotten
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

// The record slot of `file`'s disk file, made when it has none; SIZE_MAX when it cannot be
// reached again. REQUIRES: g_undo_mutex held.
size_t UndoFileOf(const OsFile* file) {
  uint64_t device = 0, inode = 0;
  if (!UndoIdentity(file, &device, &inode)) return SIZE_MAX;
  for (size_t i = 0; i < g_undo_files.size(); ++i) {
    if (g_undo_files[i].handle != kOsNoFile && g_undo_files[i].device == device &&
        g_undo_files[i].inode == inode) {
      return i;
    }
  }
  const intptr_t handle = UndoDuplicate(file);
  if (handle == kOsNoFile) return SIZE_MAX;
  g_undo_files.push_back(UndoFile{device, inode, handle});
  return g_undo_files.size() - 1;
}

// Forgets the records of slot i and closes its handle. REQUIRES: g_undo_mutex held.
void ForgetSlot(size_t i) {
  UndoFile& f = g_undo_files[i];
  std::vector<UndoRecord> kept;
  for (UndoRecord& r : g_undo_records) {
    if (r.file != i) kept.push_back(std::move(r));
  }
  g_undo_records.swap(kept);
  UndoClose(f.handle);
  f.handle = kOsNoFile;
}

void UndoForgetAllLocked() {
  for (UndoFile& f : g_undo_files) {
    if (f.handle != kOsNoFile) UndoClose(f.handle);
  }
  g_undo_files.clear();
  g_undo_records.clear();
}

void UndoForgetAll() {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  UndoForgetAllLocked();
}

void UndoRevert() {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  for (auto r = g_undo_records.rbegin(); r != g_undo_records.rend(); ++r) {
    const intptr_t handle = g_undo_files[r->file].handle;
    if (!UndoSetSize(handle, r->old_size)) continue;
    if (!r->old_bytes.empty())
      UndoWriteAt(handle, r->old_bytes.data(), r->old_bytes.size(), r->offset);
  }
  UndoForgetAllLocked();
}

const IoUndoHooks kUndoHooks = {UndoRevert, UndoForgetAll};
// Registered before main: the seam can lose unflushed changes on both platforms.
const bool g_undo_registered = (IoFaultSetUndoHooks(&kUndoHooks), true);

}  // namespace

void UndoNote(const OsFile* file, int64_t offset, uint64_t count) {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  const size_t slot = UndoFileOf(file);
  if (slot == SIZE_MAX) return;
  const intptr_t handle = g_undo_files[slot].handle;
  const int64_t size = UndoSize(handle);
  if (size < 0) return;
  UndoRecord r{slot, offset, std::string(), size};
  const int64_t end =
      count == 0 ? size : std::min<int64_t>(size, offset + static_cast<int64_t>(count));
  if (offset < end) {
    r.old_bytes.resize(static_cast<size_t>(end - offset));
    r.old_bytes.resize(UndoReadAt(handle, r.old_bytes.data(), r.old_bytes.size(), offset));
  }
  g_undo_records.push_back(std::move(r));
}

void UndoForget(const OsFile* file) {
  // Every successful flush comes here: without records there is nothing to look up.
  if (!UndoHoldsAny()) return;
  uint64_t device = 0, inode = 0;
  if (!UndoIdentity(file, &device, &inode)) return;
  UndoForgetFile(device, inode);
}

void UndoForgetFile(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  for (size_t i = 0; i < g_undo_files.size(); ++i) {
    const UndoFile& f = g_undo_files[i];
    if (f.handle != kOsNoFile && f.device == device && f.inode == inode) ForgetSlot(i);
  }
}

bool UndoHoldsAny() {
  std::lock_guard<std::mutex> lock(g_undo_mutex);
  for (const UndoFile& f : g_undo_files) {
    if (f.handle != kOsNoFile) return true;
  }
  return false;
}

}  // namespace korva
