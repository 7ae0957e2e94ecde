// Unflushed changes, for the I/O seam's crash that loses them (kOsCrashLoseUnflushed). Internal to
// the testing library.
//
// While the seam records, every write and size change that reaches a file first notes what it
// replaces: the old bytes of its range and the file's old size. The file is reached again through
// a handle of the recording's own (the file methods' `duplicate`), so that a record outlives the
// open it came from. A successful flush forgets the file's records; the crash reverts all of them,
// newest first. It uses the standard containers, not the heap methods the allocation seam wraps.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korva::seam {

// Notes what a change of [offset, offset + count) of `file`, or of its size to `offset` (count 0),
// replaces.
void UndoNote(const OsFile* file, int64_t offset, uint64_t count);
// Forgets the records of the disk file of `file` (its changes are on the disk now).
void UndoForget(const OsFile* file);
// Forgets the records of the file at `path`, which is being deleted: its bytes matter no more,
// and the recording's handle must not keep it from going.
void UndoForgetPath(const char* path);
// Undoes every recorded change, newest first, then forgets them all.
void UndoRevert();
// Forgets every record; the files stay as they are.
void UndoForgetAll();

}  // namespace korva::seam
