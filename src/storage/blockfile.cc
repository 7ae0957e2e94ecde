// The engine's file door and its default implementation.
#include "storage/blockfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "korva/status.h"
#include "storage/engine.h"

namespace korva {
namespace {

// ---- Default implementation -----------------------------------------------------------------------

int32_t StatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kStatusFileNotFound;
    case ENOTDIR:
      return kStatusPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kStatusAccessDenied;
    case EEXIST:
      return kStatusFileExists;
    case ENOSPC:
      return kStatusDiskFull;
    default:
      return -31;  // general failure
  }
}

int FdOf(const BlockFile* file) { return static_cast<int>(file->os - 1); }

int32_t DefaultCreate(const char* path, uint32_t, uint32_t) {
  int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return StatusFromErrno(errno);
  ::close(fd);
  return kStatusOk;
}

int32_t DefaultRemove(const char* path) {
  if (::unlink(path) == 0 || errno == ENOENT) return kStatusOk;
  return StatusFromErrno(errno);
}

int32_t DefaultOpen(BlockFile* file, const char* path) {
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return kStatusAccessDenied;
  }
  file->os = static_cast<intptr_t>(fd) + 1;
  return kStatusOk;
}

int32_t DefaultClose(BlockFile* file) {
  int rc = ::close(FdOf(file));
  file->os = 0;
  return rc == 0 ? kStatusOk : StatusFromErrno(errno);
}

int32_t DefaultReadAt(BlockFile* file, uint32_t offset, void* buffer, uint32_t n) {
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(FdOf(file), p + done, n - done, static_cast<off_t>(offset) + done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (got == 0) return kStatusEndOfFile;
    done += static_cast<uint32_t>(got);
  }
  return kStatusOk;
}

int32_t DefaultWriteAt(BlockFile* file, uint32_t offset, const void* buffer, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(FdOf(file), p + done, n - done, static_cast<off_t>(offset) + done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return StatusFromErrno(errno);
    }
    if (put == 0) return kStatusDiskFull;
    done += static_cast<uint32_t>(put);
  }
  return kStatusOk;
}

int32_t DefaultGetSize(BlockFile* file, uint32_t* size) {
  struct stat st {};
  if (::fstat(FdOf(file), &st) != 0) return StatusFromErrno(errno);
  if (st.st_size > 0x7FFFFFFF) return kStatusOutOfRange;
  *size = static_cast<uint32_t>(st.st_size);
  return kStatusOk;
}

int32_t DefaultSetSize(BlockFile* file, uint32_t size) {
  if (::ftruncate(FdOf(file), static_cast<off_t>(size)) != 0) return StatusFromErrno(errno);
  return kStatusOk;
}

int32_t DefaultFlush(BlockFile* file) {
  if (::fsync(FdOf(file)) != 0 && errno != EINVAL) return StatusFromErrno(errno);
  return kStatusOk;
}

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
