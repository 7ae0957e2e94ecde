// The Win32 implementation of the operating-system layer, on the Windows API itself.
//
// Paths arrive in the Windows form already; their 8-bit texts are Latin-1, so at this boundary
// each byte becomes one UTF-16 unit and back (ToWide, Narrow). A name the system returns with a
// unit above 0xFF cannot be expressed in 8 bits: the enumeration skips such an entry and the
// other queries answer kOsErrInvalidName. Errors are the system's own numbers (GetLastError);
// where Windows answers one situation in more than one way, the answer is made the one the
// header names (a folder opened as a file, a file enumerated as a folder, ...), so that both
// implementations report the same statuses.
//
// Reads and writes are positioned (an OVERLAPPED offset on a synchronous handle): the record keeps
// the position, moving it costs no system call, and the system's own file pointer plays no part.
//
// Read views (platform.h): a view maps the file up to its length when it was mapped; a read past
// that maps it again once the known length has doubled. Every view is on one list (g_views), so
// that a cut through any record drops the mappings of the file's views before the system is asked
// (it refuses to cut a file with a mapping). Each view's lock is taken shared by a
// read from it and exclusively to map, drop or lower it.
#include <shlobj.h>
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/file_view.h"
#include "platform/local_time_internal.h"
#include "platform/platform.h"

namespace korva {

// ---- Critical sections --------------------------------------------------------------------------

// The record lives on the process heap directly, outside the allocation fault seam, as the POSIX
// implementation's does: making a critical section is not one of the plug-in's counted allocations.
struct OsCritical {
  CRITICAL_SECTION section;
};

OsCritical* OsCriticalCreate() {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(OsCritical));
  if (memory == nullptr) return nullptr;
  OsCritical* cs = static_cast<OsCritical*>(memory);
  InitializeCriticalSection(&cs->section);
  return cs;
}

void OsCriticalDelete(OsCritical* cs) {
  if (cs == nullptr) return;
  DeleteCriticalSection(&cs->section);
  HeapFree(GetProcessHeap(), 0, cs);
}

void OsCriticalEnter(OsCritical* cs) {
  EnterCriticalSection(&cs->section);
}

void OsCriticalLeave(OsCritical* cs) {
  LeaveCriticalSection(&cs->section);
}

// ---- Local time ---------------------------------------------------------------------------------

namespace {

void FromSystemTime(const SYSTEMTIME& st, OsLocalTime* out) {
  out->year = st.wYear;
  out->month = st.wMonth;
  out->day = st.wDay;
  out->weekday = st.wDayOfWeek;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->millisecond = st.wMilliseconds;
}

// A file time (UTC) as local time, with the daylight-saving rule of its own date.
void FromFileTime(const FILETIME& ft, OsLocalTime* out) {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&ft, &utc)) {
    *out = OsLocalTime{1601, 1, 1, 1, 0, 0, 0, 0};
    return;
  }
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  FromSystemTime(local, out);
}

}  // namespace

void OsReadLocalClock(OsLocalTime* out) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  FromSystemTime(st, out);
}

// ---- Paths --------------------------------------------------------------------------------------

namespace {

// The system's error for the call that just failed (never 0, even if the system forgot to say).
uint32_t LastError() {
  DWORD error = GetLastError();
  return error == 0 ? kOsErrGenFailure : static_cast<uint32_t>(error);
}

bool IsDriveLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// A path in the system's form, or the error that prevented it. Room for an appended "\*".
struct WidePath {
  wchar_t text[kOsMaxPath + 2];
  size_t length;
  uint32_t error;
};

// Converts `path`: each Latin-1 byte becomes one UTF-16 unit, '/' becomes '\'. An empty path (or
// a drive alone) names nothing (kOsErrPathNotFound), as for the POSIX implementation.
void ToWide(const char* path, WidePath* out) {
  out->text[0] = L'\0';
  out->length = 0;
  if (path == nullptr) {
    out->error = kOsErrInvalidParameter;
    return;
  }
  size_t n = std::strlen(path);
  if (n + 1 > kOsMaxPath) {
    out->error = kOsErrFilenameTooLong;
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    wchar_t c = static_cast<wchar_t>(static_cast<unsigned char>(path[i]));
    out->text[i] = c == L'/' ? L'\\' : c;
  }
  out->text[n] = L'\0';
  out->length = n;
  bool drive_only = n == 2 && IsDriveLetter(path[0]) && path[1] == ':';
  out->error = n == 0 || drive_only ? kOsErrPathNotFound : kOsOk;
}

// Drops trailing separators, never the one of a root ("\", "C:\").
void DropTrailingSeparators(WidePath* path) {
  size_t n = path->length;
  while (n > 1 && IsSeparator(path->text[n - 1])) {
    if (n == 3 && path->text[1] == L':') break;
    --n;
  }
  path->text[n] = L'\0';
  path->length = n;
}

// The attributes of the file or folder at `path`, or INVALID_FILE_ATTRIBUTES.
DWORD AttributesAt(const wchar_t* path) {
  return GetFileAttributesW(path);
}

bool IsFolderAt(const wchar_t* path) {
  DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsReadOnlyFileAt(const wchar_t* path) {
  DWORD attributes = AttributesAt(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Converts the zero-terminated UTF-16 text `wide` into the
// 8-bit text `out` of `size` bytes. kOsErrInvalidName when a unit lies above 0xFF,
// kOsErrInsufficientBuffer when the text and its terminating zero do not fit.
uint32_t Narrow(const wchar_t* wide, char* out, size_t size, size_t* length) {
  size_t n = std::wcslen(wide);
  if (out == nullptr || n + 1 > size) return kOsErrInsufficientBuffer;
  for (size_t i = 0; i < n; ++i) {
    if (wide[i] > 0xFF) {
      out[0] = '\0';
      return kOsErrInvalidName;
    }
    out[i] = static_cast<char>(static_cast<unsigned char>(wide[i]));
  }
  out[n] = '\0';
  if (length != nullptr) *length = n;
  return kOsOk;
}

HANDLE Handle(const OsFile* file) {
  return reinterpret_cast<HANDLE>(file->handle);
}

// The identity of the disk file open as `h`: its volume's serial number and its index there.
bool FileIdentity(HANDLE h, uint64_t* device, uint64_t* inode) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) return false;
  *device = data.dwVolumeSerialNumber;
  *inode = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  return true;
}

}  // namespace

// ---- Files --------------------------------------------------------------------------------------

namespace {

uint32_t SystemOpen(OsFile* file, const char* path, uint32_t access, uint32_t share,
                    OsDisposition disposition) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;

  bool reads = (access & kOsAccessRead) != 0 || (access & kOsAccessWrite) == 0;
  bool writes = (access & kOsAccessWrite) != 0;
  DWORD creation;
  switch (disposition) {
    case kOsCreateNew:
      creation = CREATE_NEW;
      break;
    case kOsCreateAlways:
      creation = CREATE_ALWAYS;
      break;
    case kOsOpenExisting:
      creation = OPEN_EXISTING;
      break;
    case kOsOpenAlways:
      creation = OPEN_ALWAYS;
      break;
    case kOsTruncateExisting:
      if (!writes) return kOsErrInvalidParameter;
      creation = TRUNCATE_EXISTING;
      break;
    default:
      return kOsErrInvalidParameter;
  }
  // The system refuses to write a read-only file, but Wine run by a privileged user does not:
  // refuse it here, before the system is asked.
  if (disposition != kOsCreateNew && (writes || creation == CREATE_ALWAYS) &&
      IsReadOnlyFileAt(wide.text)) {
    return kOsErrAccessDenied;
  }
  DWORD desired = (reads ? GENERIC_READ : 0) | (writes ? GENERIC_WRITE : 0);
  DWORD share_mode = ((share & kOsShareRead) ? FILE_SHARE_READ : 0) |
                     ((share & kOsShareWrite) ? FILE_SHARE_WRITE : 0) |
                     ((share & kOsShareDelete) ? FILE_SHARE_DELETE : 0);
  HANDLE h = CreateFileW(wide.text, desired, share_mode, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    uint32_t error = LastError();
    // A folder of that name: creating a new file there finds the name taken; any other open is
    // refused as for every folder.
    if (IsFolderAt(wide.text))
      return creation == CREATE_NEW ? kOsErrFileExists : kOsErrAccessDenied;
    return error;
  }
  file->handle = reinterpret_cast<intptr_t>(h);
  file->access = (reads ? kOsAccessRead : 0) | (writes ? kOsAccessWrite : 0);
  file->share = share;
  // The file's identity, as `identify` tells it for a path.
  if (!FileIdentity(h, &file->device, &file->inode)) file->device = file->inode = 0;
  return kOsOk;
}

// ---- Read views

// The most a view maps: the engine's files stay below 2 GiB. A length the address space cannot
// hold is refused by the system and means no view until the file has doubled again.
constexpr uint32_t kViewReach = 0x7FFFFFFFu;

}  // namespace

struct OsFileView {
  SRWLOCK lock;       // shared: a read from the mapping; exclusive: mapping, dropping, lowering
  const char* base;   // the mapping of [0, mapped), or nullptr
  uint32_t mapped;    // bytes mapped (0 without a mapping)
  uint32_t remap_at;  // a read past the mapping maps again once the known length reaches this
  ViewState state;
  const OsFile* file;  // the record whose view it is
  OsFileView* next;    // on g_views
};

namespace {

SRWLOCK g_views_lock = SRWLOCK_INIT;  // guards g_views and each view's `next`
OsFileView* g_views = nullptr;

// Drops the mapping. REQUIRES: view->lock held exclusively.
void Unmap(OsFileView* view) {
  if (view->base != nullptr) UnmapViewOfFile(view->base);
  view->base = nullptr;
  view->mapped = 0;
}

// Maps the file as long as it is now (at most kViewReach). On failure the view maps nothing and
// the next try waits until the known length has doubled. REQUIRES: view->lock held exclusively.
void Remap(OsFileView* view, HANDLE h) {
  Unmap(view);
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(h, &length) || length.QuadPart <= 0) {
    view->remap_at = 1;
    return;
  }
  const uint32_t len = length.QuadPart >= kViewReach ? kViewReach
                                                     : static_cast<uint32_t>(length.QuadPart);
  view->remap_at = len > kViewReach / 2 ? kViewReach : 2 * len;
  if (!ViewResizeChunks(&view->state, ViewChunksFor(len))) return;
  HANDLE mapping = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, len, nullptr);
  if (mapping == nullptr) return;
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, len);
  // The view keeps the mapping object alive on its own.
  CloseHandle(mapping);
  if (base == nullptr) return;
  view->base = static_cast<const char*>(base);
  view->mapped = len;
}

void DropView(OsFile* file) {
  OsFileView* view = file->view;
  if (view == nullptr) return;
  AcquireSRWLockExclusive(&g_views_lock);
  for (OsFileView** p = &g_views; *p != nullptr; p = &(*p)->next) {
    if (*p == view) {
      *p = view->next;
      break;
    }
  }
  ReleaseSRWLockExclusive(&g_views_lock);
  file->view = nullptr;
  Unmap(view);
  ViewFreeChunks(&view->state);
  delete view;
}

// Serves the read from the view when it may: wholly inside the known length and the mapping,
// every chunk of it touched before. A read inside the known length past the mapping maps the file
// again when it has grown enough (that read itself still goes to the system).
bool ViewRead(OsFile* file, void* buffer, uint32_t count, int64_t offset) {
  OsFileView* view = file->view;
  if (!ViewHolds(view->state, offset, count)) return false;
  const int64_t end = offset + count;
  AcquireSRWLockShared(&view->lock);
  if (view->base != nullptr && end <= view->mapped) {
    const bool served = ViewTouchedBefore(&view->state, offset, count);
    if (served) std::memcpy(buffer, view->base + offset, count);
    ReleaseSRWLockShared(&view->lock);
    return served;
  }
  const bool grow = view->state.known.load(std::memory_order_relaxed) >= view->remap_at;
  ReleaseSRWLockShared(&view->lock);
  if (grow) {
    AcquireSRWLockExclusive(&view->lock);
    if (end > view->mapped && view->state.known.load(std::memory_order_relaxed) >= view->remap_at) {
      Remap(view, Handle(file));
    }
    ReleaseSRWLockExclusive(&view->lock);
  }
  return false;
}

uint32_t SystemClose(OsFile* file) {
  DropView(file);
  return CloseHandle(Handle(file)) ? kOsOk : LastError();
}

// An OVERLAPPED record that places a transfer at `offset` (the handles are synchronous: the call
// still waits for its end).
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

uint32_t SystemReadAt(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done) {
  char* p = static_cast<char*>(buffer);
  *done = 0;
  if (file->view != nullptr) {
    if (ViewRead(file, buffer, count, offset)) {
      *done = count;
      return kOsOk;
    }
    file->view->state.system_reads.fetch_add(1, std::memory_order_relaxed);
  }
  while (*done < count) {
    OVERLAPPED at = At(offset + *done);
    DWORD n = 0;
    if (!ReadFile(Handle(file), p + *done, count - *done, &n, &at)) {
      uint32_t error = LastError();
      if (error == kOsErrHandleEof) break;
      return error;
    }
    if (n == 0) break;
    *done += n;
  }
  return kOsOk;
}

uint32_t WriteAll(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                  uint32_t* done) {
  const char* p = static_cast<const char*>(buffer);
  *done = 0;
  while (*done < count) {
    OVERLAPPED at = At(offset + *done);
    DWORD n = 0;
    if (!WriteFile(Handle(file), p + *done, count - *done, &n, &at)) return LastError();
    if (n == 0) return kOsErrDiskFull;
    *done += n;
  }
  return kOsOk;
}

uint32_t SystemWriteAt(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                       uint32_t* done) {
  const uint32_t error = WriteAll(file, buffer, count, offset, done);
  // What reached the file, failed or not, is part of it now (a mapping sees the system's writes).
  if (file->view != nullptr && *done > 0) ViewExtendKnown(&file->view->state, offset + *done);
  return error;
}

uint32_t SystemGetSize(OsFile* file, int64_t* size) {
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(Handle(file), &length)) return LastError();
  *size = length.QuadPart;
  return kOsOk;
}

uint32_t SystemSetSize(OsFile* file, int64_t size) {
  // No view of this disk file may claim bytes past `size`, and none may stay mapped through a cut:
  // the system refuses to cut a file with a mapping (whatever it maps). Views of other records are
  // found by the file's identity (a duplicate, which may be the one cutting, has none of its own).
  LARGE_INTEGER length{};
  const bool cut = !GetFileSizeEx(Handle(file), &length) || size < length.QuadPart;
  const bool known_identity = file->device != 0 || file->inode != 0;
  AcquireSRWLockExclusive(&g_views_lock);
  for (OsFileView* v = g_views; v != nullptr; v = v->next) {
    if (v->file != file &&
        !(known_identity && v->file->device == file->device && v->file->inode == file->inode)) {
      continue;
    }
    AcquireSRWLockExclusive(&v->lock);
    ViewLowerKnown(&v->state, size);
    if (cut && v->base != nullptr) {
      Unmap(v);
      v->remap_at = 1;  // mapped again by the next read inside the known length
    }
    ReleaseSRWLockExclusive(&v->lock);
  }
  ReleaseSRWLockExclusive(&g_views_lock);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof end)) {
    return LastError();
  }
  if (file->view != nullptr) file->view->state.known.store(ViewCap(file->view->state, size));
  return kOsOk;
}

uint32_t SystemFlush(OsFile* file) {
  return FlushFileBuffers(Handle(file)) ? kOsOk : LastError();
}

uint32_t SystemDuplicate(const OsFile* file, OsFile* copy) {
  // The same open file of the system: its sharing already granted, so the copy reaches the file
  // whoever else holds it. Transfers are positioned, so a shared file pointer does not matter.
  HANDLE h = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), Handle(file), GetCurrentProcess(), &h, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return LastError();
  }
  copy->handle = reinterpret_cast<intptr_t>(h);
  copy->access = file->access;
  copy->share = file->share;
  copy->device = file->device;
  copy->inode = file->inode;
  copy->next_open = nullptr;
  copy->position = 0;
  copy->view = nullptr;
  return kOsOk;
}

uint32_t SystemIdentify(const char* path, uint64_t* device, uint64_t* inode) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  // Attributes only: an open that no sharing mode of another open can refuse.
  HANDLE h = CreateFileW(wide.text, FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  const uint32_t error = FileIdentity(h, device, inode) ? kOsOk : LastError();
  CloseHandle(h);
  return error;
}

uint32_t SystemRemove(const char* path) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  // As for opening: the read-only attribute holds for a privileged user under Wine too.
  if (IsReadOnlyFileAt(wide.text)) return kOsErrAccessDenied;
  if (!DeleteFileW(wide.text)) {
    uint32_t error = LastError();
    if (IsFolderAt(wide.text)) return kOsErrAccessDenied;
    return error;
  }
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
  LARGE_INTEGER length{};
  if (!GetFileSizeEx(Handle(file), &length)) return LastError();
  OsFileView* view = new (std::nothrow) OsFileView;
  if (view == nullptr) return kOsErrNotEnoughMemory;
  InitializeSRWLock(&view->lock);
  view->base = nullptr;
  view->mapped = 0;
  view->remap_at = 1;
  view->state.reach = kViewReach;
  view->state.known.store(ViewCap(view->state, length.QuadPart));
  view->file = file;
  // An empty file cannot be mapped: the first read inside the known length maps it.
  if (length.QuadPart > 0) Remap(view, Handle(file));
  AcquireSRWLockExclusive(&g_views_lock);
  view->next = g_views;
  g_views = view;
  ReleaseSRWLockExclusive(&g_views_lock);
  file->view = view;
  return kOsOk;
}

void OsFileGetViewInfo(const OsFile* file, OsFileViewInfo* info) {
  *info = OsFileViewInfo{};
  if (!OsFileIsOpen(file) || file->view == nullptr) return;
  OsFileView* view = file->view;
  AcquireSRWLockShared(&view->lock);
  info->has_view = true;
  info->known_length = view->state.known.load();
  info->mapped_length = view->base != nullptr ? view->mapped : 0;
  info->system_reads = view->state.system_reads.load();
  ReleaseSRWLockShared(&view->lock);
}

namespace {

int64_t Size64(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

void FillInfo(DWORD attributes, DWORD size_high, DWORD size_low, const FILETIME& created,
              const FILETIME& modified, OsFileInfo* info) {
  info->attributes = attributes;
  info->size = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : Size64(size_high, size_low);
  FromFileTime(created, &info->created);
  FromFileTime(modified, &info->modified);
}

}  // namespace

uint32_t OsGetFileInfo(const char* path, OsFileInfo* info) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  DropTrailingSeparators(&wide);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide.text, GetFileExInfoStandard, &data)) return LastError();
  FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
           data.ftLastWriteTime, info);
  return kOsOk;
}

uint32_t OsFileGetInfo(OsFile* file, OsFileInfo* info) {
  if (!OsFileIsOpen(file)) return kOsErrInvalidHandle;
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(Handle(file), &data)) return LastError();
  FillInfo(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftCreationTime,
           data.ftLastWriteTime, info);
  return kOsOk;
}

uint32_t OsSetReadOnly(const char* path, bool read_only) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  DropTrailingSeparators(&wide);
  DWORD attributes = AttributesAt(wide.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
  // Only these can be set; the folder bit and the system's own ones are not given back.
  const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED |
                         FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;
  attributes &= settable;
  if (read_only) {
    attributes |= FILE_ATTRIBUTE_READONLY;
  } else {
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  }
  if (!SetFileAttributesW(wide.text, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes)) {
    return LastError();
  }
  return kOsOk;
}

uint32_t OsMoveFile(const char* from, const char* to) {
  WidePath source, target;
  ToWide(from, &source);
  if (source.error != kOsOk) return source.error;
  ToWide(to, &target);
  if (target.error != kOsOk) return target.error;
  DropTrailingSeparators(&source);
  DropTrailingSeparators(&target);
  // The missing source first, then the taken target, then the move itself: the order of the
  // POSIX implementation, whatever order the system checks in.
  if (AttributesAt(source.text) == INVALID_FILE_ATTRIBUTES) return LastError();
  if (AttributesAt(target.text) != INVALID_FILE_ATTRIBUTES) return kOsErrAlreadyExists;
  if (!MoveFileW(source.text, target.text)) {
    uint32_t error = LastError();
    if (error == kOsErrFileExists) return kOsErrAlreadyExists;
    return error;
  }
  return kOsOk;
}

uint32_t OsCreateFolder(const char* path) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  DropTrailingSeparators(&wide);
  if (!CreateDirectoryW(wide.text, nullptr)) {
    uint32_t error = LastError();
    if (error == kOsErrFileExists) return kOsErrAlreadyExists;
    if (error == kOsErrFileNotFound) return kOsErrPathNotFound;
    return error;
  }
  return kOsOk;
}

uint32_t OsRemoveFolder(const char* path) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  DropTrailingSeparators(&wide);
  if (!RemoveDirectoryW(wide.text)) {
    uint32_t error = LastError();
    DWORD attributes = AttributesAt(wide.text);
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return kOsErrDirectory;
    }
    return error;
  }
  return kOsOk;
}

uint32_t OsFullPath(const char* path, char* out, size_t size, size_t* length) {
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  wchar_t full[2 * kOsMaxPath];
  DWORD n = GetFullPathNameW(wide.text, 2 * kOsMaxPath, full, nullptr);
  if (n == 0) return LastError();
  if (n >= 2 * kOsMaxPath) return kOsErrInsufficientBuffer;
  return Narrow(full, out, size, length);
}

// ---- Folder enumeration -------------------------------------------------------------------------

namespace {

// An open enumeration that has nothing left to yield (the system found no entry at all).
constexpr intptr_t kFindExhausted = 0;

// Turns a found entry into `entry`; false for an entry that is not yielded ("." and "..") or
// cannot be named in 8 bits.
bool TakeEntry(const WIN32_FIND_DATAW& data, OsFindEntry* entry) {
  const wchar_t* name = data.cFileName;
  if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) return false;
  if (Narrow(name, entry->name, sizeof entry->name, nullptr) != kOsOk) return false;
  entry->attributes = data.dwFileAttributes;
  entry->size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    ? 0
                    : Size64(data.nFileSizeHigh, data.nFileSizeLow);
  return true;
}

}  // namespace

uint32_t OsFindOpen(OsFind* find, const char* path) {
  find->handle = kOsNoFile;
  find->has_pending = false;
  WidePath wide;
  ToWide(path, &wide);
  if (wide.error != kOsOk) return wide.error;
  DropTrailingSeparators(&wide);
  DWORD attributes = AttributesAt(wide.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    uint32_t error = LastError();
    return error == kOsErrFileNotFound ? kOsErrPathNotFound : error;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return kOsErrDirectory;
  // The pattern: the folder, a separator unless it ends with one, and "*".
  size_t n = wide.length;
  if (!IsSeparator(wide.text[n - 1])) wide.text[n++] = L'\\';
  wide.text[n++] = L'*';
  wide.text[n] = L'\0';
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(wide.text, &data);
  if (h == INVALID_HANDLE_VALUE) {
    uint32_t error = LastError();
    if (error != kOsErrFileNotFound) return error;
    find->handle = kFindExhausted;
    return kOsOk;
  }
  find->handle = reinterpret_cast<intptr_t>(h);
  find->has_pending = TakeEntry(data, &find->pending);
  return kOsOk;
}

uint32_t OsFindNext(OsFind* find, OsFindEntry* entry) {
  if (find->handle == kOsNoFile) return kOsErrInvalidHandle;
  if (find->handle == kFindExhausted) return kOsErrNoMoreFiles;
  if (find->has_pending) {
    find->has_pending = false;
    *entry = find->pending;
    return kOsOk;
  }
  HANDLE h = reinterpret_cast<HANDLE>(find->handle);
  for (;;) {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(h, &data)) {
      uint32_t error = LastError();
      return error == kOsErrNoMoreFiles ? kOsErrNoMoreFiles : error;
    }
    if (TakeEntry(data, entry)) return kOsOk;
  }
}

void OsFindClose(OsFind* find) {
  if (find->handle == kOsNoFile) return;
  if (find->handle != kFindExhausted) FindClose(reinterpret_cast<HANDLE>(find->handle));
  find->handle = kOsNoFile;
  find->has_pending = false;
}

// ---- Modules, special folders, volumes ----------------------------------------------------------

namespace {

// The file name of `module` (nullptr: the process's executable) into `out`.
uint32_t ModuleFileName(HMODULE module, char* out, size_t size, size_t* length) {
  wchar_t name[kOsMaxPath];
  DWORD n = GetModuleFileNameW(module, name, kOsMaxPath);
  if (n == 0) return LastError();
  if (n >= kOsMaxPath) return kOsErrFilenameTooLong;
  name[n] = L'\0';
  return Narrow(name, out, size, length);
}

// Appends a separator unless `path` (a zero-terminated text in room for `capacity` units) ends
// with one. False when there is no room.
bool EndWithSeparator(wchar_t* path, size_t capacity) {
  size_t n = std::wcslen(path);
  if (n > 0 && IsSeparator(path[n - 1])) return true;
  if (n + 2 > capacity) return false;
  path[n] = L'\\';
  path[n + 1] = L'\0';
  return true;
}

// The registry value "CommonFilesDir" of the machine into `out` (`capacity` units).
uint32_t CommonFilesDir(wchar_t* out, size_t capacity) {
  HKEY key;
  LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                          KEY_QUERY_VALUE, &key);
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  wchar_t value[kOsMaxPath];
  DWORD type = 0;
  DWORD bytes = sizeof value - sizeof(wchar_t);
  rc = RegQueryValueExW(key, L"CommonFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(value),
                        &bytes);
  RegCloseKey(key);
  if (rc == ERROR_MORE_DATA) return kOsErrFilenameTooLong;
  if (rc != ERROR_SUCCESS) return static_cast<uint32_t>(rc);
  if (type != REG_SZ && type != REG_EXPAND_SZ) return kOsErrFileNotFound;
  value[bytes / sizeof(wchar_t)] = L'\0';  // the stored text need not end with a zero unit
  if (type == REG_EXPAND_SZ) {
    DWORD n = ExpandEnvironmentStringsW(value, out, static_cast<DWORD>(capacity));
    if (n == 0) return LastError();
    if (n > capacity) return kOsErrFilenameTooLong;
    return kOsOk;
  }
  size_t n = std::wcslen(value);
  if (n + 1 > capacity) return kOsErrFilenameTooLong;
  std::memcpy(out, value, (n + 1) * sizeof(wchar_t));
  return kOsOk;
}

}  // namespace

uint32_t OsExecutablePath(char* out, size_t size, size_t* length) {
  return ModuleFileName(nullptr, out, size, length);
}

uint32_t OsModulePathOf(const void* address, char* out, size_t size, size_t* length) {
  HMODULE module = nullptr;
  if (address == nullptr || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                                    GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                                static_cast<LPCWSTR>(address), &module)) {
    return kOsErrModNotFound;
  }
  return ModuleFileName(module, out, size, length);
}

uint32_t OsGetSpecialFolder(OsSpecialFolder which, char* out, size_t size, size_t* length) {
  wchar_t folder[kOsMaxPath];
  folder[0] = L'\0';
  int csidl;
  switch (which) {
    case kOsFolderAppData:
      csidl = CSIDL_APPDATA;
      break;
    case kOsFolderCommonAppData:
      csidl = CSIDL_COMMON_APPDATA;
      break;
    case kOsFolderDocuments:
      csidl = CSIDL_PERSONAL;
      break;
    case kOsFolderCommonFiles: {
      uint32_t error = CommonFilesDir(folder, kOsMaxPath);
      if (error != kOsOk) return error;
      csidl = -1;
      break;
    }
    default:
      return kOsErrInvalidParameter;
  }
  if (csidl >= 0) {
    // The shell writes at most MAX_PATH units; the folder is not created.
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK ||
        folder[0] == L'\0') {
      return kOsErrFileNotFound;
    }
  }
  if (!EndWithSeparator(folder, kOsMaxPath)) return kOsErrFilenameTooLong;
  return Narrow(folder, out, size, length);
}

int OsListDrives(OsDrive* out, int capacity) {
  DWORD present = GetLogicalDrives();
  int count = 0;
  for (int i = 0; i < 26; ++i) {
    if (!(present & (DWORD{1} << i))) continue;
    if (out != nullptr && count < capacity) {
      OsDrive& d = out[count];
      d.letter = static_cast<char>('A' + i);
      d.root[0] = d.letter;
      d.root[1] = ':';
      d.root[2] = '\\';
      d.root[3] = '\0';
      wchar_t root[4] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', L'\0'};
      d.type = static_cast<OsDriveType>(GetDriveTypeW(root));
    }
    ++count;
  }
  return count;
}

uint32_t OsDiskSpace(const char* path, uint64_t* total_bytes, uint64_t* free_bytes) {
  WidePath wide;
  ToWide(path, &wide);
  const wchar_t* where = wide.text;
  if (wide.error == kOsErrPathNotFound && path != nullptr) {
    // A drive alone: that drive's root; nothing at all: the current drive's.
    if (wide.length == 2) {
      wide.text[2] = L'\\';
      wide.text[3] = L'\0';
      wide.length = 3;
    } else {
      where = nullptr;
    }
    wide.error = kOsOk;
  }
  if (wide.error != kOsOk) return wide.error;
  wchar_t volume[kOsMaxPath];
  if (where != nullptr) {
    if (AttributesAt(where) == INVALID_FILE_ATTRIBUTES) return LastError();
    if (!GetVolumePathNameW(where, volume, kOsMaxPath)) return LastError();
    where = volume;
  }
  ULARGE_INTEGER available{}, total{}, free_all{};
  if (!GetDiskFreeSpaceExW(where, &available, &total, &free_all)) return LastError();
  *total_bytes = total.QuadPart;
  *free_bytes = available.QuadPart;
  return kOsOk;
}

uint32_t OsFlushVolume(char drive) {
  if (drive == 0) {
    wchar_t windows[kOsMaxPath];
    UINT n = GetSystemWindowsDirectoryW(windows, kOsMaxPath);
    if (n == 0 || n >= kOsMaxPath || windows[0] > 0xFF) return LastError();
    drive = static_cast<char>(windows[0]);
  }
  if (!IsDriveLetter(drive)) return kOsErrInvalidParameter;
  wchar_t volume[] = {L'\\', L'\\', L'.', L'\\', static_cast<wchar_t>(drive), L':', L'\0'};
  HANDLE h = CreateFileW(volume, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  uint32_t error = FlushFileBuffers(h) ? kOsOk : LastError();
  CloseHandle(h);
  return error;
}

}  // namespace korva
