// The operating-system layer: everything the plug-in asks of the system goes through here. Two
// implementations share this header: platform_posix.cc and (for 32-bit Windows) platform_win32.cc.
//
// Conventions of the layer:
//  - Paths have the Windows form on both sides of this header (optional drive letter and colon,
//    backslash separators, folders ending with a backslash); the POSIX implementation converts at
//    its own boundary.
//  - Errors are Windows error numbers (2 file not found, 3 path not found, 5 access denied, ...) on
//    both platforms.
//  - Every allocation of the plug-in goes through OsAlloc / OsRealloc / OsFree, so that tests can
//    make the N-th allocation fail (the allocation fault seam below).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

// ---- Memory -------------------------------------------------------------------------------------

// Returns a block of at least `size` bytes (size 0 gives a valid, distinct block), or nullptr when
// the heap cannot provide it or the allocation fault seam fails this call. Contents undefined.
void* OsAlloc(size_t size);
// As OsAlloc, the bytes set to zero.
void* OsAllocClear(size_t size);
// Resizes `block` (which may be nullptr, then it allocates). On success returns the possibly moved
// block, the bytes up to the smaller size kept. On failure returns nullptr and `block` stays valid
// and unchanged.
void* OsRealloc(void* block, size_t size);
// Frees a block of OsAlloc / OsAllocClear / OsRealloc; nullptr is ignored.
void OsFree(void* block);

// The allocation fault seam (for tests). Once armed, the `nth` allocating call from now (1 = the
// next one) fails; with `persistent` every allocating call after it fails too. nth 0 disarms.
// OsAlloc, OsAllocClear and OsRealloc with a non-zero size are the allocating calls.
void OsFaultArmAlloc(long nth, bool persistent);
// Allocating calls seen since the last arm (or since the start), whether they failed or not.
long OsFaultAllocCount();
// Whether an armed allocation fault has fired since the last arm.
bool OsFaultAllocFired();
// Blocks that OsAlloc, OsAllocClear and OsRealloc (of nullptr) handed out and OsFree has not freed
// yet: the plug-in's heap blocks alive now, whatever the seam does. The allocation sweeps compare
// it before and after a run to find the block a failure path forgot.
long OsAllocLiveBlocks();

// ---- Critical sections
// -----------------------------------------------------------------------------

// A recursive lock (a thread that holds it may enter again). Opaque.
struct OsCritical;
// Returns a new critical section, or nullptr when none can be made.
OsCritical* OsCriticalCreate();
// REQUIRES: no thread holds `cs`. nullptr is ignored.
void OsCriticalDelete(OsCritical* cs);
void OsCriticalEnter(OsCritical* cs);
void OsCriticalLeave(OsCritical* cs);

// ---- Local time ---------------------------------------------------------------------------------

struct OsLocalTime {
  int year;         // e.g. 2026
  int month;        // 1 ... 12
  int day;          // 1 ... 31
  int weekday;      // 0 Sunday ... 6 Saturday
  int hour;         // 0 ... 23
  int minute;       // 0 ... 59
  int second;       // 0 ... 59
  int millisecond;  // 0 ... 999
};

// The current local time of the machine, or the fixed time a test has set.
void OsGetLocalTime(OsLocalTime* out);
// For tests: makes OsGetLocalTime answer `fixed` (copied) from now on; nullptr returns to the
// clock.
void OsSetFixedLocalTime(const OsLocalTime* fixed);

// ---- Errors -----------------------------------------------------------------------------------

// Windows error numbers, as every operation of this layer reports them on both platforms. 0 is
// success. The POSIX implementation maps errno to the nearest of these (OsErrorFromErrno).
constexpr uint32_t kOsOk = 0;
constexpr uint32_t kOsErrFileNotFound = 2;
constexpr uint32_t kOsErrPathNotFound = 3;
constexpr uint32_t kOsErrTooManyOpenFiles = 4;
constexpr uint32_t kOsErrAccessDenied = 5;
constexpr uint32_t kOsErrInvalidHandle = 6;
constexpr uint32_t kOsErrNotEnoughMemory = 8;
constexpr uint32_t kOsErrNotSameDevice = 17;
constexpr uint32_t kOsErrNoMoreFiles = 18;
constexpr uint32_t kOsErrWriteProtect = 19;
constexpr uint32_t kOsErrNotReady = 21;
constexpr uint32_t kOsErrWriteFault = 29;
constexpr uint32_t kOsErrReadFault = 30;
constexpr uint32_t kOsErrGenFailure = 31;
constexpr uint32_t kOsErrSharingViolation = 32;
constexpr uint32_t kOsErrLockViolation = 33;
constexpr uint32_t kOsErrHandleEof = 38;
constexpr uint32_t kOsErrNotSupported = 50;
constexpr uint32_t kOsErrFileExists = 80;
constexpr uint32_t kOsErrInvalidParameter = 87;
constexpr uint32_t kOsErrDiskFull = 112;
constexpr uint32_t kOsErrInsufficientBuffer = 122;
constexpr uint32_t kOsErrInvalidName = 123;
constexpr uint32_t kOsErrModNotFound = 126;
constexpr uint32_t kOsErrNegativeSeek = 131;
constexpr uint32_t kOsErrSeekOnDevice = 132;
constexpr uint32_t kOsErrDirNotEmpty = 145;
constexpr uint32_t kOsErrBusy = 170;
constexpr uint32_t kOsErrAlreadyExists = 183;
constexpr uint32_t kOsErrFilenameTooLong = 206;
constexpr uint32_t kOsErrFileTooLarge = 223;
constexpr uint32_t kOsErrDirectory = 267;
constexpr uint32_t kOsErrIoDevice = 1117;
constexpr uint32_t kOsErrCantResolveFilename = 1921;

#ifndef _WIN32
// The Windows error number for a POSIX errno value (kOsErrGenFailure for one without a match).
// Exposed so that tests can check the table; the POSIX implementation uses it at every failure.
// Path operations refine ENOENT further: 2 when the folder of the path exists, 3 when it does not.
// POSIX only (Windows reports its own numbers).
uint32_t OsErrorFromErrno(int err);
#endif

// ---- Paths ------------------------------------------------------------------------------------
//
// Every path handed to or returned by this layer has the Windows form: an optional drive letter
// and colon, '\' separators ('/' is accepted as well), folders ending with '\'. A path longer than
// kOsMaxPath - 1 characters is refused with kOsErrFilenameTooLong.
//
// On POSIX there are no drive letters: "X:" at the start of a path is accepted and dropped, so
// "C:\tmp\a" and "\tmp\a" name the same file; paths that this layer returns carry no drive.
// Separators are converted both ways at the boundary ('\' <-> '/'). A POSIX name that itself holds
// a backslash cannot be named and is skipped by the folder enumeration.
//
// On Windows the paths go to the system as they are, their 8-bit texts read as Latin-1: each byte
// is one UTF-16 unit, and back. A name the system holds with a unit above 0xFF cannot be named:
// the folder enumeration skips it, and a query whose answer holds one fails with
// kOsErrInvalidName.

constexpr size_t kOsMaxPath = 1024;

#ifndef _WIN32

// Converts a path of the Windows form into a POSIX path in `out` (`size` bytes): drops a leading
// drive letter and colon and turns every '\' into '/'. Returns kOsOk, or kOsErrFilenameTooLong when
// the result and its terminating zero do not fit (out then holds an empty text when size > 0).
// Exposed for tests; the POSIX implementation calls it at every path operation.
uint32_t OsPathToNative(const char* path, char* out, size_t size);
// Converts a POSIX path into the Windows form ('/' -> '\'). Returns kOsOk or kOsErrFilenameTooLong
// as OsPathToNative.
uint32_t OsPathFromNative(const char* native, char* out, size_t size);
#endif  // !_WIN32 (both conversions are POSIX only)

// ---- Files ------------------------------------------------------------------------------------

// Access wanted by an open, and what other opens of the same file may do meanwhile (the sharing
// modes of Windows). On POSIX the sharing rules are enforced among the opens of this process: an
// open whose access another open does not share, or whose sharing does not allow another open's
// access, fails with kOsErrSharingViolation; deleting or renaming a file that is open without
// kOsShareDelete fails the same way.
constexpr uint32_t kOsAccessRead = 0x1;
constexpr uint32_t kOsAccessWrite = 0x2;
constexpr uint32_t kOsShareRead = 0x1;
constexpr uint32_t kOsShareWrite = 0x2;
constexpr uint32_t kOsShareDelete = 0x4;

// What an open does with an existing or missing file (the Windows creation dispositions).
enum OsDisposition : uint32_t {
  kOsCreateNew = 1,        // create; kOsErrFileExists when it exists
  kOsCreateAlways = 2,     // create, or empty an existing file
  kOsOpenExisting = 3,     // open; kOsErrFileNotFound (or kOsErrPathNotFound) when missing
  kOsOpenAlways = 4,       // open, or create when missing
  kOsTruncateExisting = 5  // open and empty; the file must exist
};

// Windows file attributes (as the system reports them).
constexpr uint32_t kOsAttrReadOnly = 0x01;
constexpr uint32_t kOsAttrHidden = 0x02;
constexpr uint32_t kOsAttrDirectory = 0x10;
constexpr uint32_t kOsAttrArchive = 0x20;
constexpr uint32_t kOsAttrNormal = 0x80;

// One open file. The caller owns the record (it may be embedded in a larger one); it must not be
// moved or copied while open. It is closed after OsFileInit, after a failed OsFileOpen and after
// OsFileClose (handle == kOsNoFile); a record of zero bytes is not closed (0 is a valid handle), so
// initialise records before testing them.
constexpr intptr_t kOsNoFile = -1;
struct OsFile {
  intptr_t handle;  // the system's handle: a file descriptor on POSIX, a HANDLE on Windows
  uint32_t access;  // kOsAccess... of the open
  uint32_t share;   // kOsShare... of the open
  uint64_t device;  // POSIX: the file's device and inode, for the sharing rules
  uint64_t inode;
  OsFile* next_open;  // POSIX: link in the process's list of open files
  int64_t position;   // where the next read or write goes (transfers are positioned, so
                      // moving the position costs no system call)
};

// Makes `file` a closed file record.
void OsFileInit(OsFile* file);
bool OsFileIsOpen(const OsFile* file);

// Opens or creates the file at `path` with `access` (kOsAccessRead and/or kOsAccessWrite), `share`
// and `disposition`. On success `file` is open, the position 0, and the result kOsOk. On failure
// the result is the error and `file` is closed. A folder cannot be opened (kOsErrAccessDenied), nor
// a file with the read-only attribute for writing (kOsErrAccessDenied, also for a privileged user).
// REQUIRES: `file` is not open.
uint32_t OsFileOpen(OsFile* file, const char* path, uint32_t access, uint32_t share,
                    OsDisposition disposition);
// Closes the file. The record is closed afterwards whatever the result (the system releases its
// handle even when it reports an error, so a close is never to be repeated). kOsErrInvalidHandle
// when it was not open.
uint32_t OsFileClose(OsFile* file);
// Reads up to `count` bytes at the current position, advancing it; `*done` gets the bytes read
// (fewer than count only at the end of the file or on an error). kOsOk or the error (*done then
// holds what was read before it). Passes through the I/O fault seam.
uint32_t OsFileRead(OsFile* file, void* buffer, uint32_t count, uint32_t* done);
// Writes `count` bytes at the current position, advancing it; `*done` as for OsFileRead.
// Passes through the I/O fault seam.
uint32_t OsFileWrite(OsFile* file, const void* buffer, uint32_t count, uint32_t* done);
// Moves the position to `offset` from the start (origin 0), the current position (1) or the end
// (2); `*position` (optional) gets the new position. kOsErrNegativeSeek for a position below 0,
// kOsErrInvalidParameter for another origin; the position is unchanged on failure. A position
// beyond the end is allowed.
uint32_t OsFileSeek(OsFile* file, int64_t offset, int origin, int64_t* position);
// The file's length in bytes.
uint32_t OsFileGetSize(OsFile* file, int64_t* size);
// Makes the file `size` bytes long (cut or extended with zero bytes) and leaves the position at
// `size`. kOsErrNegativeSeek for a negative size. While the fault seam drops writes, a size change
// is dropped too.
uint32_t OsFileSetSize(OsFile* file, int64_t size);
// Asks the system to write the file's buffers to the disk. Passes through the I/O fault seam.
uint32_t OsFileFlush(OsFile* file);

// What the system knows of a file or folder.
struct OsFileInfo {
  uint32_t attributes;   // kOsAttr...
  int64_t size;          // bytes; 0 for a folder
  OsLocalTime created;   // local time; POSIX: the birth time where the system keeps one, else the
                         // modification time
  OsLocalTime modified;  // local time
};
// Fills `info` for the file or folder at `path` (a trailing separator is allowed for a folder).
uint32_t OsGetFileInfo(const char* path, OsFileInfo* info);
// As OsGetFileInfo, for an open file.
uint32_t OsFileGetInfo(OsFile* file, OsFileInfo* info);
// Sets or clears the read-only attribute (the only attribute that can be changed). POSIX: clears
// or restores the write permission bits.
uint32_t OsSetReadOnly(const char* path, bool read_only);

// Deletes the file at `path`. kOsErrFileNotFound / kOsErrPathNotFound when missing,
// kOsErrAccessDenied for a folder or a read-only file, kOsErrSharingViolation while it is open
// without kOsShareDelete.
uint32_t OsDeleteFile(const char* path);
// Renames or moves a file or folder. kOsErrAlreadyExists when `to` exists (nothing is replaced),
// kOsErrSharingViolation while the file is open without kOsShareDelete.
uint32_t OsMoveFile(const char* from, const char* to);
// Creates one folder (its parent must exist). kOsErrAlreadyExists when something of that name
// exists, kOsErrPathNotFound when the parent is missing.
uint32_t OsCreateFolder(const char* path);
// Removes an empty folder. kOsErrDirNotEmpty when it holds entries.
uint32_t OsRemoveFolder(const char* path);
// The absolute form of `path` (relative paths are taken from the current folder; "." and ".."
// are resolved by name, links are not followed; the file need not exist) into `out`, `*length`
// (optional) getting its length. kOsErrInsufficientBuffer when it does not fit.
uint32_t OsFullPath(const char* path, char* out, size_t size, size_t* length);

// ---- Folder enumeration -----------------------------------------------------------------------

struct OsFindEntry {
  char name[256];       // the entry's name, without its folder
  uint32_t attributes;  // kOsAttr...
  int64_t size;         // bytes; 0 for a folder
};
// An enumeration of one folder; the caller owns the record. "." and ".." are never yielded.
struct OsFind {
  intptr_t handle;   // the system's enumeration (kOsNoFile when closed)
  bool has_pending;  // Windows: the first entry has been read by the open
  OsFindEntry pending;
};
// Starts enumerating the folder at `path` (with or without a trailing separator). On failure the
// record is closed and the error returned (kOsErrPathNotFound for a missing folder,
// kOsErrDirectory for a file).
uint32_t OsFindOpen(OsFind* find, const char* path);
// The next entry into `entry`: kOsOk, or kOsErrNoMoreFiles at the end, or an error.
uint32_t OsFindNext(OsFind* find, OsFindEntry* entry);
// Ends the enumeration; a closed record is ignored.
void OsFindClose(OsFind* find);

// ---- Modules, special folders, volumes --------------------------------------------------------

// The full path of the running process's executable (the host). kOsErrInsufficientBuffer when it
// does not fit in `size` bytes; kOsErrModNotFound when the system cannot name it.
uint32_t OsExecutablePath(char* out, size_t size, size_t* length);
// The full path of the loaded module (executable or shared library) that holds `address`.
// kOsErrModNotFound when no module holds it.
uint32_t OsModulePathOf(const void* address, char* out, size_t size, size_t* length);

enum OsSpecialFolder {
  // The per-user application-data folder. POSIX: $XDG_DATA_HOME, else $HOME/.local/share.
  kOsFolderAppData,
  // The application-data folder shared by all users. POSIX: $KORVA_COMMON_APPDATA, else the first
  // folder of $XDG_DATA_DIRS, else /usr/local/share.
  kOsFolderCommonAppData,
  // The user's documents folder. POSIX: $XDG_DOCUMENTS_DIR, else $HOME/Documents when it is a
  // folder, else $HOME.
  kOsFolderDocuments,
  // The common-files folder (Windows: the registry value "CommonFilesDir"). POSIX:
  // $KORVA_COMMON_FILES_DIR, else /usr/local/share.
  kOsFolderCommonFiles,
};
// The path of a special folder, ending with a separator, into `out`. kOsErrFileNotFound when the
// system does not know it (POSIX: no $HOME for the per-user folders), kOsErrInsufficientBuffer
// when it does not fit. The folder is not created.
uint32_t OsGetSpecialFolder(OsSpecialFolder which, char* out, size_t size, size_t* length);

// Windows drive types.
enum OsDriveType : uint32_t {
  kOsDriveUnknown = 0,
  kOsDriveNoRoot = 1,
  kOsDriveRemovable = 2,
  kOsDriveFixed = 3,
  kOsDriveRemote = 4,
  kOsDriveCdRom = 5,
  kOsDriveRamDisk = 6,
};
struct OsDrive {
  char letter;   // 'A' ... 'Z', or 0 where the system has no drive letters
  char root[8];  // the drive's root folder: "C:\" or, on POSIX, "\"
  OsDriveType type;
};
// Fills up to `capacity` drives into `out` and returns how many there are (possibly more than
// capacity). POSIX: one drive without a letter, the root folder, fixed.
int OsListDrives(OsDrive* out, int capacity);
// Total and free bytes of the volume that holds `path` (free: available to the caller).
uint32_t OsDiskSpace(const char* path, uint64_t* total_bytes, uint64_t* free_bytes);
// Asks the system to write every buffer of the volume of `drive` ('C', or 0 for the system's
// volume) to the disk. POSIX: every buffer of the system.
uint32_t OsFlushVolume(char drive);

// ---- The I/O fault seam (for tests) -----------------------------------------------------------
//
// Every OsFileRead, OsFileWrite and OsFileFlush passes through the seam, so every file operation
// of the layers above (file access and the storage engine beneath it) can be made to fail. Each
// kind of call is counted from the last reset; an armed fault acts on the nth call of its kind
// (1 = the next), and with `persistent` on every later one too.

enum OsIoOp { kOsIoRead = 0, kOsIoWrite = 1, kOsIoFlush = 2 };

struct OsIoFault {
  long nth;           // the call the fault acts on; 0 disarms
  bool persistent;    // also every later call of that kind
  uint32_t error;     // non-zero: the call fails with this error and moves nothing
  uint32_t short_to;  // with error 0 (reads and writes): at most this many bytes move, no error
};
// Arms (or with nth 0 disarms) the fault of one kind of call. The counts are not reset.
void OsFaultArmIo(OsIoOp op, const OsIoFault& fault);
// Simulates a crash: every write after the nth from now (nth 0 = from the next one) reports
// complete success but nothing reaches the file; size changes are dropped as well. Reads and
// flushes keep working. A negative nth stops dropping.
void OsFaultDropWritesAfter(long nth);
// Disarms every I/O fault and crash, stops dropping and sets the counts to 0.
void OsFaultResetIo();

// Simulates a crash (a power cut) at the nth write from now (1 = the next), in one of three ways:
enum OsCrashMode : int {
  // The nth write and every later one report complete success but nothing reaches the file
  // (as OsFaultDropWritesAfter(nth - 1)); size changes from then on are dropped as well.
  kOsCrashLoseLater = 0,
  // The nth write moves only its first half (count / 2 bytes) and reports complete success; every
  // later write and size change is dropped.
  kOsCrashTornWrite = 1,
  // At the nth write every write and size change that reached a file since that file's last
  // successful flush (or since the arming) is undone on the disk, newest first, closed files
  // included: each file is back as its last flush left it. The nth write and every later change
  // are dropped. Creating, deleting and renaming files are not undone (they count as lasting at
  // once).
  kOsCrashLoseUnflushed = 2,
};
// Arms the crash (nth 0 disarms it). Returns true when armed; false, and nothing armed, for a torn
// write or lost unflushed changes on an implementation that cannot carry them out (the POSIX one
// can). Reads and flushes keep working after the crash; the process goes on as if its writes
// succeeded.
bool OsFaultCrashAt(long nth, OsCrashMode mode);
// Whether the armed crash has happened.
bool OsFaultCrashed();
// Calls of the kind seen since the last reset (failed, shortened and dropped ones included).
long OsFaultIoCount(OsIoOp op);
// How many calls an armed fault has failed or shortened, and how many writes were dropped, since
// the last reset.
long OsFaultIoFired();
long OsFaultIoDropped();

}  // namespace korva
