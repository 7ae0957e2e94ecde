// The operating-system layer: everything the plug-in asks of the system goes through here. Two
// implementations share this header: platform_posix.cc and (for 32-bit Windows) platform_win32.cc.
//
// Conventions of the layer:
//  - Paths have the Windows form on both sides of this header (optional drive letter and colon,
//    backslash separators, folders ending with a backslash); the POSIX implementation converts at
//    its own boundary.
//  - Errors are Windows error numbers (2 file not found, 3 path not found, 5 access denied, ...) on
//    both platforms.
//  - Every allocation of the plug-in goes through OsAlloc / OsRealloc / OsFree, and every file
//    operation through the OsFile... functions; both reach the system through a table of methods
//    (OsHeapMethods, OsFileMethods) that each implementation defines once. The product uses the
//    system's tables; a test may put a wrapper in their place (the fault seams of the testing
//    library, testing/os_seam.h), which the product itself does not contain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korva {

// ---- Memory -------------------------------------------------------------------------------------

// Returns a block of at least `size` bytes (size 0 gives a valid, distinct block), or nullptr when
// the heap cannot provide it (or the heap methods in use refuse the call). Contents undefined.
void* OsAlloc(size_t size);
// As OsAlloc, the bytes set to zero.
void* OsAllocClear(size_t size);
// Resizes `block` (which may be nullptr, then it allocates). On success returns the possibly moved
// block, the bytes up to the smaller size kept. On failure returns nullptr and `block` stays valid
// and unchanged.
void* OsRealloc(void* block, size_t size);
// Frees a block of OsAlloc / OsAllocClear / OsRealloc; nullptr is ignored.
void OsFree(void* block);

// The heap as the system provides it, or as a test wraps it. Each method is called with the size
// the caller asked for (0 included: the system's methods then hand out a block of one byte) and
// answers as the OsAlloc... function of its name.
struct OsHeapMethods {
  void* (*alloc)(size_t size);
  void* (*alloc_clear)(size_t size);
  void* (*realloc)(void* block, size_t size);
  void (*free)(void* block);
};
// The system's heap methods (malloc, calloc, realloc, free).
const OsHeapMethods* OsSystemHeapMethods();
// Makes OsAlloc, OsAllocClear, OsRealloc and OsFree call `methods` (nullptr: the system's) from
// now on. REQUIRES: no other thread allocates meanwhile, and every block alive now is one that
// `methods` can free (a wrapper that forwards to the system's methods can).
void OsUseHeapMethods(const OsHeapMethods* methods);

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
struct OsFileView;  // a read view of an open file (OsFileMapForReading); each implementation's own
struct OsFile {
  intptr_t handle;    // the system's handle: a file descriptor on POSIX, a HANDLE on Windows
  uint32_t access;    // kOsAccess... of the open
  uint32_t share;     // kOsShare... of the open
  uint64_t device;    // the file's identity: POSIX device and inode (for the sharing rules),
  uint64_t inode;     // Windows volume serial number and file index; both 0 when unknown
  OsFile* next_open;  // POSIX: link in the process's list of open files
  int64_t position;   // where the next OsFileRead or OsFileWrite goes; kept here, so moving
                      // it costs no system call; OsFileReadAt and OsFileWriteAt leave it alone
  OsFileView* view;   // the read view (OsFileMapForReading), else nullptr; dropped by close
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
// holds what was read before it). kOsErrAccessDenied on a file not open for reading.
uint32_t OsFileRead(OsFile* file, void* buffer, uint32_t count, uint32_t* done);
// Writes `count` bytes at the current position, advancing it; `*done` as for OsFileRead.
// kOsErrAccessDenied on a file not open for writing.
uint32_t OsFileWrite(OsFile* file, const void* buffer, uint32_t count, uint32_t* done);
// As OsFileRead and OsFileWrite at `offset` from the start of the file, leaving the record's
// position alone: the record is only read, so threads may transfer through one open file at once
// (each at its own offset) as long as none of them moves, sizes or closes it meanwhile.
// kOsErrNegativeSeek for a negative offset.
uint32_t OsFileReadAt(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done);
uint32_t OsFileWriteAt(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                       uint32_t* done);
// Moves the position to `offset` from the start (origin 0), the current position (1) or the end
// (2); `*position` (optional) gets the new position. kOsErrNegativeSeek for a position below 0,
// kOsErrInvalidParameter for another origin; the position is unchanged on failure. A position
// beyond the end is allowed.
uint32_t OsFileSeek(OsFile* file, int64_t offset, int origin, int64_t* position);
// The file's length in bytes.
uint32_t OsFileGetSize(OsFile* file, int64_t* size);
// Makes the file `size` bytes long (cut or extended with zero bytes) and leaves the position at
// `size`. kOsErrNegativeSeek for a negative size.
uint32_t OsFileSetSize(OsFile* file, int64_t size);
// Asks the system to write the file's buffers to the disk.
uint32_t OsFileFlush(OsFile* file);

// The file operations as each system implements them, once (platform_posix.cc,
// platform_win32.cc). The OsFile... functions above check the record and their arguments, keep the
// position and call the methods in use; a method is called only with what its REQUIRES line
// says, so a table that wraps the system's one (a test's) needs no checks of its own.
struct OsFileMethods {
  // As OsFileOpen. REQUIRES: `file` is closed.
  uint32_t (*open)(OsFile* file, const char* path, uint32_t access, uint32_t share,
                   OsDisposition disposition);
  // Releases the system's handle and the read view, and leaves the sharing rules; the caller then
  // makes the record closed. REQUIRES: `file` is open.
  uint32_t (*close)(OsFile* file);
  // Read up to / write `count` bytes at `offset`, as many system calls as it takes; `*done` gets
  // the bytes moved (fewer only at the end of the file, or on an error). They neither read nor
  // change the record's position. The system's read_at serves from the file's read view what it
  // can, and its write_at keeps the view's known length (see Read views below).
  // REQUIRES: `file` open with the access, offset >= 0.
  uint32_t (*read_at)(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done);
  uint32_t (*write_at)(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                       uint32_t* done);
  // REQUIRES: `file` is open.
  uint32_t (*get_size)(OsFile* file, int64_t* size);
  // REQUIRES: `file` open for writing, size >= 0. Leaves the position alone.
  uint32_t (*set_size)(OsFile* file, int64_t size);
  // REQUIRES: `file` open for writing.
  uint32_t (*flush)(OsFile* file);
  // As OsDeleteFile.
  uint32_t (*remove)(const char* path);
  // Fills `copy` with a second handle to the open file of `file` (the same file, its access
  // already granted): outside the sharing rules, independent of `file`'s position, still open
  // after `file` is closed, until `copy` itself is closed with `close`. The copy has no read view
  // (its size changes still keep the views of the file's other records within the file). For machinery that must
  // reach a file again after its owner closed it. REQUIRES: `file` is open, `copy` closed.
  uint32_t (*duplicate)(const OsFile* file, OsFile* copy);
  // The identity of the file at `path` as an open record keeps it (`device`, `inode`).
  uint32_t (*identify)(const char* path, uint64_t* device, uint64_t* inode);
};
// The system's file methods.
const OsFileMethods* OsSystemFileMethods();
// The methods the OsFile... functions call now.
const OsFileMethods* OsFileMethodsInUse();
// Makes the OsFile... functions and OsDeleteFile call `methods` (nullptr: the system's) from now
// on. REQUIRES: no other thread uses a file meanwhile, and every file open now was opened by
// methods that `methods` can go on with (a wrapper that forwards to the system's methods can).
void OsUseFileMethods(const OsFileMethods* methods);

// ---- Read views ---------------------------------------------------------------------------------
//
// A file that is read far more often than its length changes (a storage file: small reads at
// random places) may ask for a read view: a read-only memory mapping of the file, which the
// system's read_at copies from instead of asking the system. The view is the system methods' own
// business: a table that wraps them (a test's fault seam) sees, counts, fails and shortens every
// read and write as before, because the view is consulted only once a call reaches the system's
// read_at.
//
// The known length. A view serves only a read that lies wholly inside the file's known length;
// any other read (past it, or reaching past it) goes to the system as before, so the end of the
// file answers as it always did. The known length starts as the file's length when the view is
// made; the system's write_at extends it by what a write moved past it (on a failed or partial
// write, only by the bytes that reached the file), and the system's set_size sets it. A size
// change through any record of the same disk file in this process (another open, a duplicate)
// lowers it first, so it never exceeds what the file holds while every change of the file's length
// comes from this process: a byte at or past the known length is never touched through the view.
// Growth through another record is not seen: such bytes are read from the system.
//
// First touches. The first two reads of each 64 KiB chunk of the file still go to the system and
// are counted; later reads inside that chunk come from the view. A page of a fresh mapping costs
// a page fault on its first touch, dearer than a system read: a file opened to read a few blocks
// at random places is read as cheaply as without a view, and a file read often pays one fault per
// chunk (the system maps the neighbouring pages of a fault at once) and then nothing.
//
// POSIX (64-bit): one read-only shared mapping of 2 GiB, made once; the known length alone limits
// it. Windows: a mapping can hold no more than the file's length when it is made (an empty file
// none), so the view is mapped again, to the file's length then, when a read inside the known
// length falls past it and the known length has reached twice what is mapped; and since the
// system refuses to cut a file that has a mapping, a set_size that cuts the file first drops the
// mappings of every view of it (later reads map it again). A mapping the system refuses
// (address space, anything) only means no view: the reads go to the system.
//
// Caveat: as with any mapped reader, another process that cuts the file while a view is open can
// make a read of a byte that no longer exists fault the process. Open such files so that others
// cannot write (kOsShareRead alone), as the storage engine does.

// Gives the open `file` a read view. Returns kOsOk with the view in place (on Windows it may map
// nothing yet: the file is empty, or the system refused the mapping and it is tried again as the
// file grows), or the error with no view, the file working as before: kOsErrAccessDenied for a
// file not open for reading, kOsErrNotEnoughMemory when no mapping could be made, kOsErrNotSupported
// where the system cannot map (a 32-bit POSIX address space). A file that has a view keeps it.
// Reads may run from several threads at once as OsFileReadAt allows; the view never changes the
// bytes or the statuses a read returns. REQUIRES: `file` open by the system's methods (or a
// wrapper that forwards to them); no other thread uses `file` meanwhile.
uint32_t OsFileMapForReading(OsFile* file);

// What a view is doing, for tests and diagnostics.
struct OsFileViewInfo {
  bool has_view;          // the file has a view (OsFileMapForReading succeeded, no close since)
  int64_t known_length;   // the known length (0 without a view)
  int64_t mapped_length;  // the bytes the mapping holds now (POSIX: the whole reservation)
  uint32_t system_reads;  // reads of the system's read_at on this record since the view was made
                          // that the view did not serve (first touches and reads past the view)
};
// Fills `info` for `file` (all zero for a closed file or one without a view).
void OsFileGetViewInfo(const OsFile* file, OsFileViewInfo* info);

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

}  // namespace korva
