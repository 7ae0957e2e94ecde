// Unflushed changes, for the I/O fault seam's crash that loses them (kOsCrashLoseUnflushed).
// Internal to the platform layer; the recording itself (io_undo.cc) is shared by both
// implementations, which give it the few file operations below.
//
// While the seam records (IoFaultRecording), every write and size change that reaches a file
// first notes what it replaces: the old bytes of its range and the file's old size. The file is
// reached again through a handle of its own (POSIX: dup; Windows: DuplicateHandle), so that a
// record outlives the open it came from. A successful flush forgets the file's records; the crash
// reverts all of them, newest first. Test machinery: it uses the standard containers, not the
// plug-in's heap seam.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace korva {

// ---- What each implementation provides ----------------------------------------------------------

// The identity of the disk file of an open `file` (POSIX: device and inode; Windows: volume serial
// number and file index). False when the system cannot tell it.
bool UndoIdentity(const OsFile* file, uint64_t* device, uint64_t* inode);
// A handle of the recording's own to the disk file of `file`, independent of `file`'s open and
// of its position; kOsNoFile when none can be had.
intptr_t UndoDuplicate(const OsFile* file);
void UndoClose(intptr_t handle);
// The file's length in bytes, or -1.
int64_t UndoSize(intptr_t handle);
// Reads up to `n` bytes at `offset`; returns how many were read.
size_t UndoReadAt(intptr_t handle, void* buffer, size_t n, int64_t offset);
// Writes `n` bytes at `offset`, and sets the length; a revert does what it can, so failures only
// say false.
bool UndoWriteAt(intptr_t handle, const void* buffer, size_t n, int64_t offset);
bool UndoSetSize(intptr_t handle, int64_t size);

// ---- The recording (io_undo.cc) -----------------------------------------------------------------

// Notes what a change of [offset, offset + count) of `file`, or of its size to `offset` (count 0),
// replaces. REQUIRES: IoFaultRecording().
void UndoNote(const OsFile* file, int64_t offset, uint64_t count);
// Forgets the records of the disk file of `file` (its changes are on the disk now).
void UndoForget(const OsFile* file);
// Forgets the records of the disk file (device, inode), which is being deleted: its bytes matter
// no more, and the recording's handle must not keep it from going.
void UndoForgetFile(uint64_t device, uint64_t inode);
// Whether any file has records.
bool UndoHoldsAny();

}  // namespace korva
