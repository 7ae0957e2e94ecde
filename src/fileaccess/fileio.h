// File input and output: creating, opening, reading, writing, positioning, sizing, flushing,
// closing, deleting, moving and copying ordinary files named by a FAFileSpec, with an optional
// in-memory mode that holds the whole file while it is open.
//
// Statuses: 0 success; the negated Windows error of the system (kStatusFileNotFound -2,
// kStatusPathNotFound -3, kStatusAccessDenied -5, kStatusSharingViolation -32, kStatusFileExists
// -80, kStatusDiskFull -112, ...); kStatusEndOfFile -38 for a read that found fewer bytes than
// asked; kStatusBadArgument for a null spec or a handle that is null or not open (no tag);
// kStatusOutOfMemory; the in-memory codes of fa_status.h.
//
// Last status. Every operation records its status as the layer's last status and, where a handle
// exists, as the handle's; FALastError reads them back. A read or write on a file that is not in
// memory records only failures and short transfers: after a complete transfer the last status is
// what it was before, so callers consult it only after a short transfer or a missing handle. The
// layer's last status is one process-wide value (the last operation of any thread).
//
// Positions and sizes are 32-bit and signed: files of this layer hold at most 2 GiB - 1 bytes. A
// position or size beyond that is refused with kStatusOutOfRange.
//
// Threads: a handle is used by one thread at a time, except that positioned reads and writes
// (FAReadAt, FAWriteAt) may run at once through one handle (they share no position). Only the list
// of open handles is shared; it is guarded by one critical section, created on first use.
#pragma once

#include <cstdint>

#include "fileaccess/fa_status.h"
#include "fileaccess/filespec.h"
#include "platform/platform.h"

namespace korva {

// ---- The handle -------------------------------------------------------------------------------

// 'FAFH': the tag of an open handle. The store interface tells plain file handles from the
// storage engine's stored-file handles ('BJFH') by it; both begin with the link and the tag.
constexpr uint32_t kFAHandleTag = 0x46414648u;

// State bits of a handle.
constexpr uint32_t kFAStateOpen = 0x1;       // the system file is open
constexpr uint32_t kFAStateAllocated = 0x2;  // allocated by FAOpen, freed by FAClose
constexpr uint32_t kFAStateWritten = 0x4;    // written since opened
constexpr uint32_t kFAStateDirty = 0x8;      // written since last flushed

// Open flags.
constexpr uint32_t kFAOpenRead = 0x0001;         // read only (others may read and write)
constexpr uint32_t kFAOpenWrite = 0x0002;        // write only (others may read)
constexpr uint32_t kFAOpenReadWrite = 0x0003;    // read and write (others may read); also 0
constexpr uint32_t kFAOpenNoWriteBack = 0x2000;  // with kFAOpenInMemory: never write the image back
constexpr uint32_t kFAOpenInMemory = 0x4000;     // keep the whole file in memory while open

// Position modes of read, write and set position. Read and write with kFAFromCurrent and offset
// 0 do not position first.
constexpr int kFAFromStart = 0;
constexpr int kFAFromCurrent = 1;
constexpr int kFAFromEnd = 2;

// One open file. FAOpen allocates it; FAOpenInto opens into a record the caller owns (which
// must not move while open). The first two fields are the header that every open-handle record of
// the library shares (the link, then the kind tag).
//
// In-memory mode (kFAOpenInMemory): the image holds the whole file; reads, writes, positions and
// sizes work on the image, and the image is written back to the file, whole and from offset 0,
// when the handle is flushed or closed after it changed (never with kFAOpenNoWriteBack). The file
// is not shortened when the image became shorter.
struct FAHandle {
  FAHandle* next;          // link in the process-wide list of open handles (FAOpen only)
  uint32_t tag;            // kFAHandleTag while open; anything else is refused
  FAFileSpec spec;         // the file specification with which the file was opened
  int32_t last_status;     // status of the last operation on this handle
  uint32_t state;          // kFAState...
  int32_t transferred;     // bytes moved by the last read or write
  uint32_t open_flags;     // the flags of the open call
  uint8_t* image;          // in-memory mode: the image (OsAlloc), else nullptr
  int32_t image_size;      // bytes of the file in the image
  int32_t image_pos;       // the position in the image
  int32_t image_capacity;  // bytes allocated for the image
  OsFile file;             // the system's file
};

// ---- Opening and closing ----------------------------------------------------------------------

// Opens the existing file `spec` names. Access and sharing by `flags`: read only -> read, others
// may read and write; write only -> write, others may read; read and write (0 or 3) -> both,
// others may read. With kFAOpenInMemory the file is loaded into an image (FALoadIntoMemory).
// On success returns a new handle (owned by the caller until FAClose), put on the list of open
// handles. On failure returns nullptr and records the status as the layer's last status:
// kStatusBadArgument (null spec), kStatusOutOfMemory, the negated system error (-2 missing file,
// -3 missing folder, -5 a folder or read-only file opened for writing, -32 sharing), or the
// loading's failure.
FAHandle* FAOpen(const FAFileSpec* spec, uint32_t flags);

// As FAOpen into `handle`, a record the caller owns: it is not put on the list and FAClose does
// not free it. Returns 0 with the record open, or the status with the record closed (no tag).
// REQUIRES: `handle` is not open.
int32_t FAOpenInto(FAHandle* handle, const FAFileSpec* spec, uint32_t flags);

// Closes the system file and opens it again with `flags` (an image is written back and dropped
// first, and loaded again with kFAOpenInMemory). 0, or the status of the failing step; after a
// failed open the handle stays tagged but its file is closed (operations on it fail).
int32_t FAReopen(FAHandle* handle, uint32_t flags);

// Closes `handle`. With an image: writes it back (as FAFlush) and frees it. Then closes the system
// file; when that fails the status is the negated system error, the handle stays allocated and
// tagged, and a second FAClose frees it. Otherwise the tag is cleared and a handle of FAOpen is
// taken off the list and freed. Returns 0, or the first failure (write-back or close).
int32_t FAClose(FAHandle* handle);

// ---- Reading and writing ----------------------------------------------------------------------

// Positions as `mode` and `offset` say (a positioning error: recorded, result 0), then reads up
// to `count` bytes into `buffer`. Returns the bytes read; fewer than asked (count above 0)
// records kStatusEndOfFile or the system's error. Reading 0 bytes records nothing. A handle that
// is null or not open gives 0 and records kStatusBadArgument; a negative count the same.
int32_t FARead(FAHandle* handle, void* buffer, int32_t count, int mode, int32_t offset);
// Positions like FARead, then writes `count` bytes. Returns the bytes written; a short write
// records the system's error (kStatusDiskFull when the system gave none); in memory, an image
// that cannot grow to hold the bytes takes none of them and records kStatusEndOfFile. Sets
// kFAStateWritten and kFAStateDirty.
int32_t FAWrite(FAHandle* handle, const void* buffer, int32_t count, int mode, int32_t offset);
// As FARead and FAWrite at `offset` from the start of the file (or image), leaving the handle's
// position alone: threads may transfer through one handle at once, each at its own offset, while
// none of them positions, sizes, flushes or closes it. They record what FARead and FAWrite record
// (on a file: failures and short transfers only) but not the count transferred. A negative offset
// moves nothing and records -131 (in memory kFAStatusNegativePosition; an offset beyond the image
// kFAStatusBeyondImage).
int32_t FAReadAt(FAHandle* handle, void* buffer, int32_t count, int32_t offset);
int32_t FAWriteAt(FAHandle* handle, const void* buffer, int32_t count, int32_t offset);
// As FARead and FAWrite; return 0 when exactly `count` bytes moved, else the handle's last
// status (so a read at the end of the file gives kStatusEndOfFile).
int32_t FAReadExact(FAHandle* handle, void* buffer, int32_t count, int mode, int32_t offset);
int32_t FAWriteExact(FAHandle* handle, const void* buffer, int32_t count, int mode, int32_t offset);
// Reads one byte at the current position: 0 ... 255, or kStatusEndOfFile (or another failure).
int32_t FAReadByte(FAHandle* handle);
// Writes the low byte of `byte` at the current position. 0 or the failure.
int32_t FAWriteByte(FAHandle* handle, int byte);

// Formats `format` printf-style into a 512-byte buffer (output cut to 511 characters) and writes
// it at the current position. Returns the bytes written (as FAWrite).
int32_t FAWriteFormatted(FAHandle* handle, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// As FAWriteFormatted into the caller's `buffer` of `size` bytes (output cut to size - 1).
int32_t FAWriteFormattedInto(FAHandle* handle, char* buffer, int32_t size, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Line ends of FAWriteLineEnd and FAReadLine.
constexpr int kFALineCR = 256;
constexpr int kFALineCRLF = 257;
constexpr int kFALineLF = 258;
constexpr int kFALineCRLFToo = 259;  // written as CR LF
// Writes the line end of `kind` at the current position. The bytes written (1 or 2);
// kStatusBadArgument (recorded, result 0) for another kind.
int32_t FAWriteLineEnd(FAHandle* handle, int kind);

// Reads one line at the current position into `buffer` (`size` bytes, always zero-terminated
// when size > 0): bytes up to a line end (CR, CR LF or LF) or, when `terminator` is 0 ... 255, up
// to that byte as well. The line end is consumed and not stored. `*ended_by` (optional) gets
// what ended the line: kFALineCR, kFALineCRLF, kFALineLF, the terminator byte, 0 when the buffer
// filled first (the rest stays to be read), or kStatusEndOfFile at the end of the file. Returns
// the bytes stored, or a negative status when the file could not be read (kStatusEndOfFile when
// it was at its end before the call).
int32_t FAReadLine(FAHandle* handle, char* buffer, int32_t size, int terminator, int32_t* ended_by);

// ---- Position, size, flush --------------------------------------------------------------------

// Positions at `offset` from the start, the current position or the end. 0 or the failure
// (-131 negative position on a file; in memory kStatusBadArgument for another mode,
// kFAStatusNegativePosition, kFAStatusBeyondImage).
int32_t FASetPos(FAHandle* handle, int mode, int32_t offset);
// The current position, or a negative status.
int32_t FAGetPos(FAHandle* handle);
// The length of the file (or image) in bytes, or a negative status.
int32_t FAGetSize(FAHandle* handle);
// Sets the end of the file (or image) at `size`; the position is left there. 0 or the failure
// (kFAStatusNegativePosition for a negative size in memory). Sets kFAStateWritten and
// kFAStateDirty.
int32_t FASetSize(FAHandle* handle, int32_t size);
// Writes the image back (in-memory mode, when it changed), then, when the handle was written
// since the last flush, asks the system to write the file's buffers to the disk and clears
// kFAStateDirty. 0 or the failure (kFAStateDirty then stays set).
int32_t FAFlush(FAHandle* handle);

// Loads the whole file into an image and turns the in-memory mode on: clears kFAOpenInMemory,
// sets the position to 0, takes the file size, allocates the image (kStatusOutOfMemory), reads
// the file into it; on success sets kFAOpenInMemory again. 0 or the failure (the image is then
// freed). kStatusBadArgument when the handle already has an image.
int32_t FALoadIntoMemory(FAHandle* handle);

// ---- Statuses and handle facts ----------------------------------------------------------------

// The handle's last status, or the layer's with a null handle. kStatusBadArgument for a handle
// that is not open.
int32_t FALastError(const FAHandle* handle);
// Copies the file specification with which `handle` was opened into `out`. 0 or kStatusBadArgument.
int32_t FAGetHandleSpec(const FAHandle* handle, FAFileSpec* out);
// The number of handles of FAOpen now on the list of open handles.
int32_t FAOpenCount();

// ---- Operations on names ----------------------------------------------------------------------

// Creates a new empty file. The creator and file type (four-character codes) are accepted and
// ignored. 0; -80 when it exists (the file is left alone); -3 when its folder is missing; other
// system errors; kStatusBadArgument for a null spec.
int32_t FACreate(const FAFileSpec* spec, uint32_t creator, uint32_t file_type);
// Deletes the file. 0, also when it does not exist (-2); -3 when its folder is missing; -5 for a
// folder or a read-only file; -32 while it is open.
int32_t FADelete(const FAFileSpec* spec);
// Moves or renames a file (or folder). 0; -183 when `to` exists (nothing is replaced); -32 while
// the file is open; other system errors.
int32_t FAMove(const FAFileSpec* from, const FAFileSpec* to);

// Flags of FACreateFile and FACopy (FACreateFile also takes the open flags above).
constexpr uint32_t kFACreateAppend = 0x0400;   // an existing file is fine: open it at its end
constexpr uint32_t kFACreateOpen = 0x0800;     // open the file after creating it
constexpr uint32_t kFACreateReplace = 0x1000;  // delete an existing file first

// Creates and possibly opens a file: with kFACreateReplace deletes it first (a missing file is
// fine); creates it (a failure matters only without kFACreateAppend); with neither
// kFACreateAppend nor kFACreateOpen returns FACreatedMarker() and opens nothing; else opens it
// (FAOpen with the open flags in `flags`) and, with kFACreateAppend, positions at the end of a
// non-empty file. Returns the handle (owned by the caller until FAClose), the marker, or nullptr
// with the status as the layer's last status.
FAHandle* FACreateFile(const FAFileSpec* spec, uint32_t creator, uint32_t file_type,
                       uint32_t flags);
// The non-null marker of FACreateFile for "created, not opened": not a handle (every handle
// operation refuses it with kStatusBadArgument); never to be closed.
FAHandle* FACreatedMarker();

// Whether the file can be opened for writing: opens it for reading and writing and closes it
// again. 1 when it could; 0 when the system refused for sharing (-32), a lock (-33), write
// protection (-19) or a write fault (-29); another negative status otherwise (-2 missing).
int32_t FACanWrite(const FAFileSpec* spec);

// Sets or clears the read-only attribute of a file. 0 or the negated system error.
int32_t FASetReadOnly(const FAFileSpec* spec, bool read_only);

// Flushes the system's buffers of the system volume to the disk. 0 or the negated system error.
int32_t FAFlushVolume();

// ---- Information ------------------------------------------------------------------------------

constexpr uint32_t kFAInfoReadOnly = 0x1;
constexpr uint32_t kFAInfoFolder = 0x2;

struct FAFileInfo {
  OsLocalTime created;   // local date and time of creation
  OsLocalTime modified;  // local date and time of the last change
  uint32_t flags;        // kFAInfoReadOnly, kFAInfoFolder
  int64_t size;          // a file's length in bytes; 0 for a folder
  uint32_t file_type;    // a file's type from its name (FAFileTypeFromName); 0 for a folder
};

// Asks the system for the attributes of the file or folder that `spec` names (a folder's trailing
// backslash dropped first) and fills `info`. 0 or the negated system error (-2 missing, -3 a
// missing folder on the way).
int32_t FAGetInfo(const FAFileSpec* spec, FAFileInfo* info);
// As FAGetInfo, from an open handle (the file type from the handle's spec).
int32_t FAGetInfoOfHandle(FAHandle* handle, FAFileInfo* info);
// 0 when nothing has the name, 1 for a file, 2 for a folder, or a negative status (-3 when a
// folder on the way is missing).
int32_t FAExists(const FAFileSpec* spec);

// ---- Copying ----------------------------------------------------------------------------------

// Told (arg, -1, source size) before the first chunk and (arg, bytes so far, source size) after
// each one; a non-zero answer stops the copy.
using FAProgressFunc = int32_t (*)(void* arg, int32_t done, int32_t total);

// The chunk size a copy uses for a requested one: a positive request up to 2,097,152 unchanged,
// a larger one 2,097,152; 0 gives 1,048,576; a negative one 1,997,152.
int32_t FACopyChunkSize(int32_t requested);

// Copies the file `source` to `destination` through one block of the chunk size (FACopyChunkSize;
// kStatusOutOfMemory when it cannot be had). The source is opened for reading first; then the
// destination is created and opened through FACreateFile with creator and type '????' and
// `flags` (kFACreateReplace replaces an existing file, kFACreateAppend appends to it; with
// neither, an existing destination fails with -80). `progress` (optional) is told as
// FAProgressFunc says; a non-zero answer stops the copy with kStatusStopped. The bytes present at
// the start are copied. Both files are closed; their close errors are reported when nothing
// failed before. 0 or the first failure (the destination keeps what was written).
int32_t FACopy(const FAFileSpec* destination, const FAFileSpec* source, uint32_t flags,
               int32_t chunk_size, FAProgressFunc progress, void* arg);

}  // namespace korva
