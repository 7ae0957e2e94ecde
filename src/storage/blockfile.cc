// The engine's file door and its default implementation over file access.
#include "storage/blockfile.h"

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"
#include "korva/status.h"
#include "storage/engine.h"

namespace korva {
namespace {

// ---- Default implementation: file access ---------------------------------------------------------
//
// `os` holds the FAHandle of FAOpen. Every transfer goes through file access and so through the
// platform layer and its I/O fault seam.

FAHandle* HandleOf(const BlockFile* file) { return reinterpret_cast<FAHandle*>(file->os); }

// The specification of `path`; kStatusOutOfRange when its folder or name does not fit one.
int32_t SpecOf(const char* path, FAFileSpec* spec) { return FAPathToSpec(spec, path, true); }

int32_t DefaultCreate(const char* path, uint32_t creator, uint32_t file_type) {
  FAFileSpec spec;
  int32_t status = SpecOf(path, &spec);
  return status == kStatusOk ? FACreate(&spec, creator, file_type) : status;
}

int32_t DefaultRemove(const char* path) {
  FAFileSpec spec;
  int32_t status = SpecOf(path, &spec);
  return status == kStatusOk ? FADelete(&spec) : status;
}

int32_t DefaultOpen(BlockFile* file, const char* path) {
  FAFileSpec spec;
  int32_t status = SpecOf(path, &spec);
  if (status != kStatusOk) return status;
  FAHandle* handle = FAOpen(&spec, kFAOpenReadWrite);
  if (handle == nullptr) return FALastError(nullptr);
  file->os = reinterpret_cast<intptr_t>(handle);
  return kStatusOk;
}

int32_t DefaultClose(BlockFile* file) {
  FAHandle* handle = HandleOf(file);
  int32_t status = FAClose(handle);
  // A close that failed leaves the handle allocated; a second close frees it.
  if (status != kStatusOk) FAClose(handle);
  file->os = 0;
  return status;
}

bool OffsetFits(uint32_t offset, uint32_t n) {
  return static_cast<uint64_t>(offset) + n <= 0x7FFFFFFFu;
}

int32_t DefaultReadAt(BlockFile* file, uint32_t offset, void* buffer, uint32_t n) {
  if (!OffsetFits(offset, n)) return kStatusOutOfRange;
  if (n == 0) return kStatusOk;
  FAHandle* handle = HandleOf(file);
  const int32_t got = FARead(handle, buffer, static_cast<int32_t>(n), kFAFromStart,
                             static_cast<int32_t>(offset));
  if (got == static_cast<int32_t>(n)) return kStatusOk;
  const int32_t status = FALastError(handle);
  return status < 0 ? status : kStatusEndOfFile;
}

int32_t DefaultWriteAt(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) {
  if (!OffsetFits(offset, n)) return kStatusOutOfRange;
  if (n == 0) return kStatusOk;
  FAHandle* handle = HandleOf(file);
  const int32_t put = FAWrite(handle, buffer, static_cast<int32_t>(n), kFAFromStart,
                              static_cast<int32_t>(offset));
  if (put == static_cast<int32_t>(n)) return kStatusOk;
  const int32_t status = FALastError(handle);
  return status < 0 ? status : kStatusDiskFull;
}

int32_t DefaultGetSize(BlockFile* file, uint32_t* size) {
  const int32_t length = FAGetSize(HandleOf(file));
  if (length < 0) return length;
  *size = static_cast<uint32_t>(length);
  return kStatusOk;
}

int32_t DefaultSetSize(BlockFile* file, uint32_t size) {
  if (size > 0x7FFFFFFFu) return kStatusOutOfRange;
  return FASetSize(HandleOf(file), static_cast<int32_t>(size));
}

int32_t DefaultFlush(BlockFile* file) { return FAFlush(HandleOf(file)); }

const BlockFileMethods kDefaultMethods = {
    DefaultCreate, DefaultRemove,  DefaultOpen,    DefaultClose, DefaultReadAt,
    DefaultWriteAt, DefaultGetSize, DefaultSetSize, DefaultFlush,
};

const BlockFileMethods* Methods() {
  return g_engine.file_methods != nullptr ? g_engine.file_methods : &kDefaultMethods;
}

int32_t Keep(BlockFile* file, int32_t status) {
  if (status != kStatusOk && file != nullptr) file->last_error = status;
  return status;
}

}  // namespace

const BlockFileMethods* BlockFileDefaultMethods() { return &kDefaultMethods; }

const BlockFileMethods* BlockFileSetMethods(const BlockFileMethods* methods) {
  const BlockFileMethods* previous = Methods();
  g_engine.file_methods = methods;
  return previous;
}

int32_t BlockFileCreate(const char* path, uint32_t creator, uint32_t file_type) {
  if (path == nullptr) return kStatusBadArgument;
  return Methods()->create(path, creator, file_type);
}

int32_t BlockFileDelete(const char* path) {
  if (path == nullptr) return kStatusBadArgument;
  return Methods()->remove(path);
}

int32_t BlockFileOpen(BlockFile* file, const char* path) {
  if (path == nullptr) return Keep(file, kStatusBadArgument);
  file->os = 0;
  return Keep(file, Methods()->open(file, path));
}

int32_t BlockFileClose(BlockFile* file) {
  if (!BlockFileIsOpen(file)) return kStatusOk;
  int32_t status = Methods()->close(file);
  file->os = 0;
  return Keep(file, status);
}

bool BlockFileIsOpen(const BlockFile* file) { return file != nullptr && file->os != 0; }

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
  return Keep(file, Methods()->set_size(file, size));
}

int32_t BlockFileFlush(BlockFile* file) {
  if (!BlockFileIsOpen(file)) return kStatusBadArgument;
  return Keep(file, Methods()->flush(file));
}

}  // namespace korva
