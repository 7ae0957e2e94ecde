// The engine's file door and its default implementation on file access.
#include "storage/blockfile.h"

#include <cstring>

#include "korva/status.h"
#include "storage/engine.h"

namespace korva {
namespace {

// ---- Default implementation: file access --------------------------------------------------------

// A transfer that moved fewer bytes than asked: file access's last status for the handle (it
// records every short transfer), else `fallback`.
int32_t ShortTransfer(const BlockFile* file, int32_t fallback) {
  const int32_t status = FALastError(&file->handle);
  // The fallback is used only when the handle has no failure recorded, so a short transfer is not
  // reported as success.
  return status != kStatusOk ? status : fallback;
}

int32_t DefaultCreate(const FAFileSpec* spec, uint32_t creator, uint32_t file_type) {
  return FACreate(spec, creator, file_type);
}

int32_t DefaultRemove(const FAFileSpec* spec) {
  return FADelete(spec);
}

int32_t DefaultOpen(BlockFile* file, const FAFileSpec* spec) {
  return FAOpenInto(&file->handle, spec, kFAOpenReadWrite);
}

int32_t DefaultClose(BlockFile* file) {
  // The first close's status is what the caller gets; the second call only clears the tag that
  // BlockFileIsOpen tests, and its own result is dropped.
  int32_t status = FAClose(&file->handle);
  // A failed close leaves the record tagged; the system file is gone all the same.
  if (file->handle.tag == kFAHandleTag) FAClose(&file->handle);
  return status;
}

int32_t DefaultReadAt(BlockFile* file, uint32_t offset, void* buffer, uint32_t n) {
  // Subtracting from the limit avoids the wrap that offset + n could have. Offset 0x7FFFFFF0 with
  // n 0xF passes, ending at 0x7FFFFFFF, while n 0x10 is refused. Both casts below therefore keep
  // their values.
  if (offset > 0x7FFFFFFFu || n > 0x7FFFFFFFu - offset) return kStatusOutOfRange;
  const int32_t got =
      FAReadAt(&file->handle, buffer, static_cast<int32_t>(n), static_cast<int32_t>(offset));
  // After the range check n is non-negative as an int32_t, so a negative result never equals it
  // and takes the failure path too.
  return got == static_cast<int32_t>(n) ? kStatusOk : ShortTransfer(file, kStatusEndOfFile);
}

int32_t DefaultWriteAt(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) {
  if (offset > 0x7FFFFFFFu || n > 0x7FFFFFFFu - offset) return kStatusOutOfRange;
  const int32_t put =
      FAWriteAt(&file->handle, buffer, static_cast<int32_t>(n), static_cast<int32_t>(offset));
  return put == static_cast<int32_t>(n) ? kStatusOk : ShortTransfer(file, kStatusDiskFull);
}

int32_t DefaultGetSize(BlockFile* file, uint32_t* size) {
  const int32_t got = FAGetSize(&file->handle);
  // A negative result is a status, and `*size` is then left untouched.
  if (got < 0) return got;
  *size = static_cast<uint32_t>(got);
  return kStatusOk;
}

int32_t DefaultSetSize(BlockFile* file, uint32_t size) {
  if (size > 0x7FFFFFFFu) return kStatusOutOfRange;
  return FASetSize(&file->handle, static_cast<int32_t>(size));
}

int32_t DefaultFlush(BlockFile* file) {
  return FAFlush(&file->handle);
}

// The entries are positional and must follow the field order of BlockFileMethods. Close and flush
// have the same signature, so swapping them would still compile.
const BlockFileMethods kDefaultMethods = {
    DefaultCreate,  DefaultRemove,  DefaultOpen,    DefaultClose, DefaultReadAt,
    DefaultWriteAt, DefaultGetSize, DefaultSetSize, DefaultFlush,
};

// Looked up on every call, so a change of methods also applies to files that are already open.
const BlockFileMethods* Methods() {
  return g_engine.file_methods != nullptr ? g_engine.file_methods : &kDefaultMethods;
}

// Success does not clear `last_error`: after a failed read and a good write it still holds the
// read's status.
int32_t Keep(BlockFile* file, int32_t status) {
  if (status != kStatusOk && file != nullptr) file->last_error = status;
  return status;
}

}  // namespace

const BlockFileMethods* BlockFileDefaultMethods() {
  return &kDefaultMethods;
}

const BlockFileMethods* BlockFileSetMethods(const BlockFileMethods* methods) {
  // Taken through Methods(), so the result is never null and can be passed back later to restore
  // the earlier state.
  const BlockFileMethods* previous = Methods();
  g_engine.file_methods = methods;
  return previous;
}

int32_t BlockFileCreate(const FAFileSpec* spec, uint32_t creator, uint32_t file_type) {
  if (spec == nullptr) return kStatusBadArgument;
  return Methods()->create(spec, creator, file_type);
}

int32_t BlockFileDelete(const FAFileSpec* spec) {
  if (spec == nullptr) return kStatusBadArgument;
  return Methods()->remove(spec);
}

int32_t BlockFileOpen(BlockFile* file, const FAFileSpec* spec) {
  // Cleared before the `spec` check so that a refused open also leaves the handle closed.
  // `last_error` keeps its old value. Clearing a handle that is still open would lose it.
  std::memset(static_cast<void*>(&file->handle), 0, sizeof file->handle);
  if (spec == nullptr) return Keep(file, kStatusBadArgument);
  return Keep(file, Methods()->open(file, spec));
}

bool BlockFileMapForReading(BlockFile* file) {
  // The table's address is compared, so even a wrapper that forwards to the default functions gets
  // no view.
  if (!BlockFileIsOpen(file) || Methods() != &kDefaultMethods) return false;
  const FAHandle& h = file->handle;
  if (!(h.state & kFAStateOpen) || h.image != nullptr || (h.open_flags & kFAOpenInMemory)) {
    return false;
  }
  return OsFileMapForReading(&file->handle.file) == kOsOk;
}

int32_t BlockFileClose(BlockFile* file) {
  if (!BlockFileIsOpen(file)) return kStatusOk;
  return Keep(file, Methods()->close(file));
}

bool BlockFileIsOpen(const BlockFile* file) {
  // Open is judged by the handle's tag alone, so a replacement `open` has to leave that tag set
  // for the calls below to reach its methods.
  return file != nullptr && file->handle.tag == kFAHandleTag;
}

int32_t BlockFileReadAt(BlockFile* file, uint32_t offset, void* buffer, uint32_t n) {
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  return Keep(file, Methods()->read_at(file, offset, buffer, n));
}

int32_t BlockFileWriteAt(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) {
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  return Keep(file, Methods()->write_at(file, offset, buffer, n));
}

int32_t BlockFileGetSize(BlockFile* file, uint32_t* size) {
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  return Keep(file, Methods()->get_size(file, size));
}

int32_t BlockFileSetSize(BlockFile* file, uint32_t size) {
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  // The size is passed on unchecked; the default method refuses 0x80000000, for example, with
  // kStatusOutOfRange, which Keep then records.
  return Keep(file, Methods()->set_size(file, size));
}

int32_t BlockFileFlush(BlockFile* file) {
  // Unlike BlockFileClose, which gives 0 for a closed file, a flush of one is a bad argument.
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  return Keep(file, Methods()->flush(file));
}

}  // namespace korva
