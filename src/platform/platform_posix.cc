// The POSIX implementation of the operating-system layer.
//
// Paths arrive in the Windows form and are converted at this boundary (OsPathToNative and back);
// errno values leave as Windows error numbers (OsErrorFromErrno). The Windows sharing modes are
// kept among the opens of this process in one list of open files (g_open_files), which open,
// close, delete and rename consult under g_open_mutex. The read-only attribute is the absence of
// every write permission bit, and is enforced here for writing opens and deletes, so that it holds
// for a privileged user as it does on Windows.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_view.h"
#include "platform/local_time_internal.h"
#include "platform/platform.h"

namespace korva {

// ---- Critical sections
// ----------------------------------------------------------------------------

// A thread that holds the section enters again by counting alone: the storage engine enters its
// block lock again in nearly every call it makes inside an operation. `owner` is written only by
// the thread that holds the mutex, so a thread reads its own identity there exactly when it holds
// the section.
struct OsCritical {
  std::mutex mutex;
  std::atomic<std::thread::id> owner{};
  long depth = 0;
};

OsCritical* OsCriticalCreate() {
  return new (std::nothrow) OsCritical;
}

void OsCriticalDelete(OsCritical* cs) {
  delete cs;
}

void OsCriticalEnter(OsCritical* cs) {
  const std::thread::id me = std::this_thread::get_id();
  if (cs->owner.load(std::memory_order_relaxed) == me) {
    ++cs->depth;
    return;
  }
  cs->mutex.lock();
  cs->owner.store(me, std::memory_order_relaxed);
  cs->depth = 1;
}

void OsCriticalLeave(OsCritical* cs) {
  if (--cs->depth != 0) return;
  cs->owner.store(std::thread::id(), std::memory_order_relaxed);
  cs->mutex.unlock();
}

// ---- Local time
// -------------------------------------------------------------------------------------

void OsReadLocalClock(OsLocalTime* out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->weekday = local.tm_wday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int>(tv.tv_usec / 1000);
}

// ---- Errors
// ---------------------------------------------------------------------------------------

uint32_t OsErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return kOsOk;
    case ENOENT:
      return kOsErrFileNotFound;
    case ENOTDIR:
      return kOsErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kOsErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kOsErrAccessDenied;
    case EBADF:
      return kOsErrInvalidHandle;
    case ENOMEM:
      return kOsErrNotEnoughMemory;
    case EXDEV:
      return kOsErrNotSameDevice;
    case EROFS:
      return kOsErrWriteProtect;
    case ENXIO:
    case ENODEV:
      return kOsErrNotReady;
    case ETXTBSY:
      return kOsErrSharingViolation;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return kOsErrLockViolation;
    case EEXIST:
      return kOsErrFileExists;
    case EINVAL:
      return kOsErrInvalidParameter;
    case ENOSPC:
    case EDQUOT:
      return kOsErrDiskFull;
    case ESPIPE:
      return kOsErrSeekOnDevice;
    case ENOTEMPTY:
      return kOsErrDirNotEmpty;
    case EBUSY:
      return kOsErrBusy;
    case ENAMETOOLONG:
      return kOsErrFilenameTooLong;
    case EFBIG:
    case EOVERFLOW:
      return kOsErrFileTooLarge;
    case EIO:
      return kOsErrIoDevice;
    case ELOOP:
      return kOsErrCantResolveFilename;
    case ENOTSUP:
#if EOPNOTSUPP != ENOTSUP
    case EOPNOTSUPP:
#endif
      return kOsErrNotSupported;
    default:
      return kOsErrGenFailure;
  }
}

// ---- Paths
// ----------------------------------------------------------------------------------------

namespace {

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies `in` into `out` with every `from` turned into `to`. False when it does not fit.
bool CopyConverted(const char* in, char* out, size_t size, char from, char to) {
  size_t n = std::strlen(in);
  if (n + 1 > size) {
    if (size > 0) out[0] = '\0';
    return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = in[i] == from ? to : in[i];
  out[n] = '\0';
  return true;
}

// A path converted to the POSIX form, or the error that prevented it.
struct NativePath {
  char text[kOsMaxPath];
  uint32_t error;
};

// Converts `path`; an empty path (or a drive alone) names nothing (kOsErrPathNotFound).
void ToNative(const char* path, NativePath* out) {
  if (path == nullptr) {
    out->text[0] = '\0';
    out->error = kOsErrInvalidParameter;
    return;
  }
  out->error = OsPathToNative(path, out->text, sizeof out->text);
  if (out->error == kOsOk && out->text[0] == '\0') out->error = kOsErrPathNotFound;
}

// Drops trailing '/' (never the root's).
void DropTrailingSlashes(char* native) {
  size_t n = std::strlen(native);
  while (n > 1 && native[n - 1] == '/') native[--n] = '\0';
}

// The Windows error for a path that the system says does not exist (ENOENT): 2 when the folder
// that should hold it exists, 3 when that folder is missing too.
uint32_t MissingError(const char* native) {
  char parent[kOsMaxPath];
  std::strcpy(parent, native);  // both kOsMaxPath
  DropTrailingSlashes(parent);
  char* slash = std::strrchr(parent, '/');
  if (slash == nullptr) {
    std::strcpy(parent, ".");
  } else if (slash == parent) {
    parent[1] = '\0';
  } else {
    *slash = '\0';
  }
  struct stat st;
  if (stat(parent, &st) == 0 && S_ISDIR(st.st_mode)) return kOsErrFileNotFound;
  return kOsErrPathNotFound;
}

// The Windows error for a failed path operation on `native`.
uint32_t PathError(int err, const char* native) {
  if (err == ENOENT) return MissingError(native);
  return OsErrorFromErrno(err);
}

// Converts a POSIX path for the caller: kOsErrInsufficientBuffer when it does not fit.
uint32_t CopyOut(const char* native, char* out, size_t size, size_t* length) {
  if (out == nullptr || OsPathFromNative(native, out, size) != kOsOk) {
    return kOsErrInsufficientBuffer;
  }
  if (length != nullptr) *length = std::strlen(out);
  return kOsOk;
}

}  // namespace

uint32_t OsPathToNative(const char* path, char* out, size_t size) {
  if (IsDriveLetter(path[0]) && path[1] == ':') path += 2;
  return CopyConverted(path, out, size, '\\', '/') ? kOsOk : kOsErrFilenameTooLong;
}

uint32_t OsPathFromNative(const char* native, char* out, size_t size) {
  return CopyConverted(native, out, size, '/', '\\') ? kOsOk : kOsErrFilenameTooLong;
}

// ---- Files
// ----------------------------------------------------------------------------------------

namespace {

std::mutex g_open_mutex;
OsFile* g_open_files = nullptr;  // every open OsFile of the process, guarded by g_open_mutex

// Whether an open with (access, share) of the file (device, inode) conflicts with an open one.
// REQUIRES: g_open_mutex held.
bool ShareConflict(uint64_t device, uint64_t inode, uint32_t access, uint32_t share) {
  for (const OsFile* f = g_open_files; f != nullptr; f = f->next_open) {
    if (f->device != device || f->inode != inode) continue;
    if ((access & kOsAccessRead) && !(f->share & kOsShareRead)) return true;
    if ((access & kOsAccessWrite) && !(f->share & kOsShareWrite)) return true;
    if ((f->access & kOsAccessRead) && !(share & kOsShareRead)) return true;
    if ((f->access & kOsAccessWrite) && !(share & kOsShareWrite)) return true;
  }
  return false;
}

// Whether an open of the file forbids deleting or renaming it. REQUIRES: g_open_mutex held.
bool DeleteConflict(uint64_t device, uint64_t inode) {
  for (const OsFile* f = g_open_files; f != nullptr; f = f->next_open) {
    if (f->device == device && f->inode == inode && !(f->share & kOsShareDelete)) return true;
  }
  return false;
}

// REQUIRES: g_open_mutex held.
void Unlink(OsFile* file) {
  for (OsFile** p = &g_open_files; *p != nullptr; p = &(*p)->next_open) {
    if (*p == file) {
      *p = file->next_open;
      break;
    }
  }
  file->next_open = nullptr;
}

bool IsReadOnlyMode(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

int Fd(const OsFile* file) {
  return static_cast<int>(file->handle);
}

void ToLocalTime(const timespec& ts, OsLocalTime* out) {
  time_t secs = ts.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->weekday = local.tm_wday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int>(ts.tv_nsec / 1000000);
}

// The attributes of an entry named `name` with the status `st`.
uint32_t AttributesOf(const struct stat& st, const char* name) {
  uint32_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kOsAttrDirectory;
  } else {
    attributes |= kOsAttrArchive;
    if (IsReadOnlyMode(st.st_mode)) attributes |= kOsAttrReadOnly;
  }
  const char* leaf = std::strrchr(name, '/');
  leaf = leaf == nullptr ? name : leaf + 1;
  if (leaf[0] == '.' && std::strcmp(leaf, ".") != 0 && std::strcmp(leaf, "..") != 0) {
    attributes |= kOsAttrHidden;
  }
  return attributes;
}

// Fills `info` from the status of `name`, with the birth time when the system keeps one. `fd` is
// an open descriptor of it, or -1 to look `name` up.
uint32_t FillInfo(int fd, const char* name, OsFileInfo* info) {
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(name, &st)) != 0) return PathError(errno, name);
  info->attributes = AttributesOf(st, name);
  info->size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  ToLocalTime(st.st_mtim, &info->modified);
  timespec created = st.st_mtim;
#ifdef STATX_BTIME
  struct statx stx;
  int rc = fd >= 0 ? statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx)
                   : statx(AT_FDCWD, name, 0, STATX_BTIME, &stx);
  if (rc == 0 && (stx.stx_mask & STATX_BTIME)) {
    created.tv_sec = stx.stx_btime.tv_sec;
    created.tv_nsec = stx.stx_btime.tv_nsec;
  }
#endif
  ToLocalTime(created, &info->created);
  return kOsOk;
}

uint32_t SystemOpen(OsFile* file, const char* path, uint32_t access, uint32_t share,
                    OsDisposition disposition) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;

  int flags = O_CLOEXEC;
  bool reads = (access & kOsAccessRead) != 0 || (access & kOsAccessWrite) == 0;
  bool writes = (access & kOsAccessWrite) != 0;
  flags |= writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY;
  bool truncate = false;
  switch (disposition) {
    case kOsCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kOsCreateAlways:
      flags |= O_CREAT;
      truncate = true;
      break;
    case kOsOpenExisting:
      break;
    case kOsOpenAlways:
      flags |= O_CREAT;
      break;
    case kOsTruncateExisting:
      if (!writes) return kOsErrInvalidParameter;
      truncate = true;
      break;
    default:
      return kOsErrInvalidParameter;
  }

  struct stat before;
  bool existed = stat(native.text, &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {
    return disposition == kOsCreateNew ? kOsErrFileExists : kOsErrAccessDenied;
  }
  if (existed && disposition != kOsCreateNew && (writes || truncate) &&
      IsReadOnlyMode(before.st_mode)) {
    return kOsErrAccessDenied;
  }

  int fd;
  do {
    fd = open(native.text, flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return kOsErrFileExists;
    if (err == EISDIR) return kOsErrAccessDenied;
    return PathError(err, native.text);
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    uint32_t error = OsErrorFromErrno(errno);
    close(fd);
    return error;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    return kOsErrAccessDenied;
  }

  std::lock_guard<std::mutex> lock(g_open_mutex);
  uint64_t device = static_cast<uint64_t>(st.st_dev);
  uint64_t inode = static_cast<uint64_t>(st.st_ino);
  if (ShareConflict(device, inode, reads ? access | kOsAccessRead : access, share)) {
    close(fd);
    return kOsErrSharingViolation;
  }
  if (truncate && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    uint32_t error = OsErrorFromErrno(errno);
    close(fd);
    return error;
  }
  file->handle = fd;
  file->access = (reads ? kOsAccessRead : 0) | (writes ? kOsAccessWrite : 0);
  file->share = share;
  file->device = device;
  file->inode = inode;
  file->next_open = g_open_files;
  g_open_files = file;
  return kOsOk;
}

// ---- Read views (platform.h): one mapping of kViewReach bytes, limited by the known length.

// The engine's files stay below 2 GiB: one reservation of that much address space holds any of
// them, so the view is never mapped again. A 32-bit process has no room for it.
constexpr size_t kViewReach = sizeof(void*) >= 8 ? size_t{1} << 31 : 0;

}  // namespace

struct OsFileView {
  const char* base;  // kViewReach bytes mapped from offset 0; touched only below the known length
  ViewState state;
};

namespace {

void DropView(OsFile* file) {
  OsFileView* view = file->view;
  if (view == nullptr) return;
  file->view = nullptr;
  munmap(const_cast<char*>(view->base), kViewReach);
  ViewFreeChunks(&view->state);
  delete view;
}

// Serves the read from the view when it may: wholly inside the known length, every chunk of it
// touched before.
bool ViewRead(OsFileView* view, void* buffer, uint32_t count, int64_t offset) {
  if (!ViewHolds(view->state, offset, count)) return false;
  if (!ViewTouchedBefore(&view->state, offset, count)) return false;
  std::memcpy(buffer, view->base + offset, count);
  return true;
}

uint32_t SystemClose(OsFile* file) {
  {
    std::lock_guard<std::mutex> lock(g_open_mutex);
    Unlink(file);
  }
  DropView(file);
  int rc = close(Fd(file));
  int err = errno;
  // close() releases the descriptor even when it reports an error (EINTR included on Linux).
  return rc == 0 || err == EINTR ? kOsOk : OsErrorFromErrno(err);
}

uint32_t SystemReadAt(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done) {
  char* p = static_cast<char*>(buffer);
  *done = 0;
  if (file->view != nullptr) {
    if (ViewRead(file->view, buffer, count, offset)) {
      *done = count;
      return kOsOk;
    }
    file->view->state.system_reads.fetch_add(1, std::memory_order_relaxed);
  }
  while (*done < count) {
    ssize_t n = pread(Fd(file), p + *done, count - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsErrorFromErrno(errno);
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

uint32_t WriteAll(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                  uint32_t* done) {
  const char* p = static_cast<const char*>(buffer);
  *done = 0;
  while (*done < count) {
    ssize_t n = pwrite(Fd(file), p + *done, count - *done, static_cast<off_t>(offset + *done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return OsErrorFromErrno(errno);
    }
    if (n == 0) return kOsErrDiskFull;
    *done += static_cast<uint32_t>(n);
  }
  return kOsOk;
}

uint32_t SystemWriteAt(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                       uint32_t* done) {
  const uint32_t error = WriteAll(file, buffer, count, offset, done);
  // What reached the file, failed or not, is part of it now (pwrite is coherent with the view).
  if (file->view != nullptr && *done > 0) ViewExtendKnown(&file->view->state, offset + *done);
  return error;
}

uint32_t SystemGetSize(OsFile* file, int64_t* size) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) return OsErrorFromErrno(errno);
  *size = st.st_size;
  return kOsOk;
}

uint32_t SystemSetSize(OsFile* file, int64_t size) {
  {
    // Before the file may become shorter, no view of it may claim the bytes past `size`: every
    // view of this disk file is on an open record of the list (a duplicate, which may be the one
    // cutting, has none of its own).
    std::lock_guard<std::mutex> lock(g_open_mutex);
    for (OsFile* f = g_open_files; f != nullptr; f = f->next_open) {
      if (f->view != nullptr && f->device == file->device && f->inode == file->inode) {
        ViewLowerKnown(&f->view->state, size);
      }
    }
  }
  int rc;
  do {
    rc = ftruncate(Fd(file), static_cast<off_t>(size));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return OsErrorFromErrno(errno);
  if (file->view != nullptr) file->view->state.known.store(ViewCap(file->view->state, size));
  return kOsOk;
}

uint32_t SystemFlush(OsFile* file) {
  if (fsync(Fd(file)) != 0) {
    int err = errno;
    // Files on a system that cannot sync them (pipes, some special files) have nothing to flush.
    if (err == EINVAL || err == EROFS) return kOsOk;
    return OsErrorFromErrno(err);
  }
  return kOsOk;
}

uint32_t SystemDuplicate(const OsFile* file, OsFile* copy) {
  const int fd = fcntl(Fd(file), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return OsErrorFromErrno(errno);
  copy->handle = fd;
  copy->access = file->access;
  copy->share = file->share;
  copy->device = file->device;
  copy->inode = file->inode;
  copy->next_open = nullptr;  // not on the list: the copy takes no part in the sharing rules
  copy->position = 0;
  copy->view = nullptr;
  return kOsOk;
}

uint32_t SystemRemove(const char* path) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  struct stat st;
  if (lstat(native.text, &st) != 0) return PathError(errno, native.text);
  if (S_ISDIR(st.st_mode)) return kOsErrAccessDenied;
  if (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)) return kOsErrAccessDenied;
  std::lock_guard<std::mutex> lock(g_open_mutex);
  if (DeleteConflict(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) {
    return kOsErrSharingViolation;
  }
  if (unlink(native.text) != 0) return PathError(errno, native.text);
  return kOsOk;
}

uint32_t SystemIdentify(const char* path, uint64_t* device, uint64_t* inode) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  struct stat st;
  if (stat(native.text, &st) != 0) return PathError(errno, native.text);
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return kOsOk;
}

constexpr OsFileMethods kSystemFiles = {
    SystemOpen,    SystemClose, SystemReadAt, SystemWriteAt,   SystemGetSize,
    SystemSetSize, SystemFlush, SystemRemove, SystemDuplicate, SystemIdentify,
};

}  // namespace

const OsFileMethods* OsSystemFileMethods() {
  return &kSystemFiles;
}

uint32_t OsFileMapForReading(OsFile* file) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  if (!(file->access & kOsAccessRead)) return kOsErrAccessDenied;
  if (file->view != nullptr) return kOsOk;
  if (kViewReach == 0) return kOsErrNotSupported;
  int64_t size = 0;
  uint32_t error = SystemGetSize(file, &size);
  if (error != kOsOk) return error;
  OsFileView* view = new (std::nothrow) OsFileView;
  if (view == nullptr) return kOsErrNotEnoughMemory;
  view->base = nullptr;
  view->state.reach = static_cast<uint32_t>(kViewReach);
  if (!ViewResizeChunks(&view->state, ViewChunksFor(view->state.reach))) {
    delete view;
    return kOsErrNotEnoughMemory;
  }
  // Pages past the end of the file are mapped but never touched (SIGBUS): reads stop at the known
  // length.
  void* base = mmap(nullptr, kViewReach, PROT_READ, MAP_SHARED, Fd(file), 0);
  if (base == MAP_FAILED) {
    ViewFreeChunks(&view->state);
    delete view;
    return kOsErrNotEnoughMemory;
  }
  view->base = static_cast<const char*>(base);
  view->state.known.store(ViewCap(view->state, size));
  file->view = view;
  return kOsOk;
}

void OsFileGetViewInfo(const OsFile* file, OsFileViewInfo* info) {
  *info = OsFileViewInfo{};
  if (!OsFileIsOpen(file) || file->view == nullptr) return;
  const ViewState& state = file->view->state;
  info->has_view = true;
  info->known_length = state.known.load();
  info->mapped_length = static_cast<int64_t>(kViewReach);
  info->system_reads = state.system_reads.load();
}

uint32_t OsGetFileInfo(const char* path, OsFileInfo* info) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  DropTrailingSlashes(native.text);
  return FillInfo(-1, native.text, info);
}

uint32_t OsFileGetInfo(OsFile* file, OsFileInfo* info) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  return FillInfo(Fd(file), "", info);
}

uint32_t OsSetReadOnly(const char* path, bool read_only) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  DropTrailingSlashes(native.text);
  struct stat st;
  if (stat(native.text, &st) != 0) return PathError(errno, native.text);
  mode_t mode = st.st_mode & 07777;
  if (read_only) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (IsReadOnlyMode(mode)) {
    mode |= S_IWUSR;
  }
  if (chmod(native.text, mode) != 0) return OsErrorFromErrno(errno);
  return kOsOk;
}

uint32_t OsMoveFile(const char* from, const char* to) {
  NativePath source, target;
  ToNative(from, &source);
  if (source.error != kOsOk) return source.error;
  ToNative(to, &target);
  if (target.error != kOsOk) return target.error;
  DropTrailingSlashes(source.text);
  DropTrailingSlashes(target.text);
  struct stat st;
  if (lstat(source.text, &st) != 0) return PathError(errno, source.text);
  struct stat existing;
  if (lstat(target.text, &existing) == 0) return kOsErrAlreadyExists;
  std::lock_guard<std::mutex> lock(g_open_mutex);
  if (DeleteConflict(static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino))) {
    return kOsErrSharingViolation;
  }
  if (rename(source.text, target.text) != 0) {
    int err = errno;
    if (err == ENOENT) return PathError(err, target.text);
    if (err == EEXIST || err == ENOTEMPTY) return kOsErrAlreadyExists;
    return OsErrorFromErrno(err);
  }
  return kOsOk;
}

uint32_t OsCreateFolder(const char* path) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  DropTrailingSlashes(native.text);
  if (mkdir(native.text, 0777) != 0) {
    int err = errno;
    if (err == EEXIST) return kOsErrAlreadyExists;
    if (err == ENOENT) return kOsErrPathNotFound;
    return OsErrorFromErrno(err);
  }
  return kOsOk;
}

uint32_t OsRemoveFolder(const char* path) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  DropTrailingSlashes(native.text);
  if (rmdir(native.text) != 0) {
    int err = errno;
    if (err == ENOTEMPTY || err == EEXIST) return kOsErrDirNotEmpty;
    if (err == ENOTDIR) {
      struct stat st;
      if (lstat(native.text, &st) == 0 && !S_ISDIR(st.st_mode)) return kOsErrDirectory;
    }
    return PathError(err, native.text);
  }
  return kOsOk;
}

uint32_t OsFullPath(const char* path, char* out, size_t size, size_t* length) {
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  char joined[2 * kOsMaxPath];
  size_t n = 0;
  if (native.text[0] != '/') {
    if (getcwd(joined, kOsMaxPath) == nullptr) return OsErrorFromErrno(errno);
    n = std::strlen(joined);
    joined[n++] = '/';
  }
  std::strcpy(joined + n, native.text);  // n < kOsMaxPath + 1, text < kOsMaxPath
  size_t total = std::strlen(joined);
  bool trailing = total > 0 && joined[total - 1] == '/';

  // Resolve the components by name into `result`: "." vanishes, ".." removes the one before.
  char result[2 * kOsMaxPath + 2];
  size_t r = 0;
  const char* p = joined;
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p != '\0' && *p != '/') ++p;
    size_t len = static_cast<size_t>(p - start);
    if (len == 0 || (len == 1 && start[0] == '.')) continue;
    if (len == 2 && start[0] == '.' && start[1] == '.') {
      while (r > 0 && result[r - 1] != '/') --r;
      if (r > 0) --r;
      continue;
    }
    result[r++] = '/';
    std::memcpy(result + r, start, len);
    r += len;
  }
  if (r == 0 || trailing) result[r++] = '/';
  if (r >= 2 && result[r - 1] == '/' && result[r - 2] == '/') --r;
  result[r] = '\0';
  return CopyOut(result, out, size, length);
}

// ---- Folder enumeration
// ---------------------------------------------------------------------------

uint32_t OsFindOpen(OsFind* find, const char* path) {
  find->handle = kOsNoFile;
  find->has_pending = false;
  NativePath native;
  ToNative(path, &native);
  if (native.error != kOsOk) return native.error;
  DropTrailingSlashes(native.text);
  DIR* dir = opendir(native.text);
  if (dir == nullptr) {
    int err = errno;
    if (err == ENOENT) return kOsErrPathNotFound;
    if (err == ENOTDIR) {
      struct stat st;
      if (stat(native.text, &st) == 0) return kOsErrDirectory;
      return kOsErrPathNotFound;
    }
    return OsErrorFromErrno(err);
  }
  find->handle = reinterpret_cast<intptr_t>(dir);
  return kOsOk;
}

uint32_t OsFindNext(OsFind* find, OsFindEntry* entry) {
  if (find->handle == kOsNoFile) return kOsErrInvalidHandle;
  DIR* dir = reinterpret_cast<DIR*>(find->handle);
  for (;;) {
    errno = 0;
    dirent* d = readdir(dir);
    if (d == nullptr) return errno == 0 ? kOsErrNoMoreFiles : OsErrorFromErrno(errno);
    const char* name = d->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A name with a backslash cannot be named in the Windows form.
    if (std::strchr(name, '\\') != nullptr) continue;
    size_t len = std::strlen(name);
    if (len >= sizeof entry->name) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, 0) != 0 &&
        fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;  // vanished meanwhile
    }
    std::memcpy(entry->name, name, len + 1);
    entry->attributes = AttributesOf(st, name);
    entry->size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    return kOsOk;
  }
}

void OsFindClose(OsFind* find) {
  if (find->handle == kOsNoFile) return;
  closedir(reinterpret_cast<DIR*>(find->handle));
  find->handle = kOsNoFile;
  find->has_pending = false;
}

// ---- Modules, special folders, volumes
// ------------------------------------------------------------

uint32_t OsExecutablePath(char* out, size_t size, size_t* length) {
  char native[kOsMaxPath];
  ssize_t n = readlink("/proc/self/exe", native, sizeof native);
  if (n < 0) return errno == ENOENT ? kOsErrModNotFound : OsErrorFromErrno(errno);
  if (static_cast<size_t>(n) >= sizeof native) return kOsErrFilenameTooLong;
  native[n] = '\0';
  return CopyOut(native, out, size, length);
}

uint32_t OsModulePathOf(const void* address, char* out, size_t size, size_t* length) {
  Dl_info info{};
  if (address == nullptr || dladdr(address, &info) == 0) return kOsErrModNotFound;
  const char* name = info.dli_fname;
  // The main program is often named as it was started; its own path is the executable's.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') == nullptr) {
    return OsExecutablePath(out, size, length);
  }
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) {
    if (std::strlen(name) >= sizeof resolved) return kOsErrFilenameTooLong;
    std::strcpy(resolved, name);
  }
  return CopyOut(resolved, out, size, length);
}

namespace {

// An environment value that is set, not empty and absolute; otherwise nullptr.
const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return nullptr;
  return value;
}

// The user's home folder, from $HOME or the password database, into `out`.
bool HomeFolder(char* out, size_t size) {
  const char* home = AbsoluteEnv("HOME");
  if (home == nullptr) {
    passwd pw;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
      return false;
    }
    return CopyConverted(found->pw_dir, out, size, '\0', '\0');
  }
  return CopyConverted(home, out, size, '\0', '\0');
}

bool Append(char* out, size_t size, const char* tail) {
  size_t n = std::strlen(out);
  size_t t = std::strlen(tail);
  if (n + t + 1 > size) return false;
  std::memcpy(out + n, tail, t + 1);
  return true;
}

bool IsFolder(const char* native) {
  struct stat st;
  return stat(native, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

uint32_t OsGetSpecialFolder(OsSpecialFolder which, char* out, size_t size, size_t* length) {
  char native[kOsMaxPath];
  native[0] = '\0';
  bool ok = true;
  switch (which) {
    case kOsFolderAppData:
      if (const char* v = AbsoluteEnv("XDG_DATA_HOME")) {
        ok = CopyConverted(v, native, sizeof native, '\0', '\0');
      } else {
        if (!HomeFolder(native, sizeof native)) return kOsErrFileNotFound;
        ok = Append(native, sizeof native, "/.local/share");
      }
      break;
    case kOsFolderCommonAppData:
      if (const char* v = AbsoluteEnv("KORVA_COMMON_APPDATA")) {
        ok = CopyConverted(v, native, sizeof native, '\0', '\0');
      } else if (const char* dirs = AbsoluteEnv("XDG_DATA_DIRS")) {
        size_t n = std::strcspn(dirs, ":");
        ok = n < sizeof native;
        if (ok) {
          std::memcpy(native, dirs, n);
          native[n] = '\0';
        }
      } else {
        std::strcpy(native, "/usr/local/share");
      }
      break;
    case kOsFolderDocuments:
      if (const char* v = AbsoluteEnv("XDG_DOCUMENTS_DIR")) {
        ok = CopyConverted(v, native, sizeof native, '\0', '\0');
      } else {
        if (!HomeFolder(native, sizeof native)) return kOsErrFileNotFound;
        char documents[kOsMaxPath];
        std::strcpy(documents, native);
        if (Append(documents, sizeof documents, "/Documents") && IsFolder(documents)) {
          std::strcpy(native, documents);
        }
      }
      break;
    case kOsFolderCommonFiles:
      if (const char* v = AbsoluteEnv("KORVA_COMMON_FILES_DIR")) {
        ok = CopyConverted(v, native, sizeof native, '\0', '\0');
      } else {
        std::strcpy(native, "/usr/local/share");
      }
      break;
    default:
      return kOsErrInvalidParameter;
  }
  if (!ok) return kOsErrFilenameTooLong;
  size_t n = std::strlen(native);
  if (n == 0 || native[n - 1] != '/') {
    if (!Append(native, sizeof native, "/")) return kOsErrFilenameTooLong;
  }
  return CopyOut(native, out, size, length);
}

int OsListDrives(OsDrive* out, int capacity) {
  if (capacity >= 1 && out != nullptr) {
    out[0].letter = 0;
    std::strcpy(out[0].root, "\\");
    out[0].type = kOsDriveFixed;
  }
  return 1;
}

uint32_t OsDiskSpace(const char* path, uint64_t* total_bytes, uint64_t* free_bytes) {
  NativePath native;
  ToNative(path, &native);
  if (native.error == kOsErrPathNotFound && path != nullptr) {
    std::strcpy(native.text, "/");  // a drive alone: the root's volume
    native.error = kOsOk;
  }
  if (native.error != kOsOk) return native.error;
  struct statvfs vfs;
  if (statvfs(native.text, &vfs) != 0) return PathError(errno, native.text);
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  *total_bytes = static_cast<uint64_t>(vfs.f_blocks) * unit;
  *free_bytes = static_cast<uint64_t>(vfs.f_bavail) * unit;
  return kOsOk;
}

uint32_t OsFlushVolume(char /*drive*/) {
  sync();
  return kOsOk;
}

}  // namespace korva
