// Flush groups order the flushing of files to disk and collapse many flush requests on the same
// file into one. While a group is open (GroupBegin without its GroupEnd yet), a flush request
// only remembers the file; the outermost GroupEnd flushes the remembered files in order. Outside
// a group, or when the group already remembers its 8 files, a request flushes at once.
//
// The engine has two groups, the main group and the journal group (engine.h). A full flush opens
// both, writes the changed blocks, ends the journal group (the journal reaches the disk) and then
// the main group (the storage file reaches the disk), so the journal is always on disk before the
// storage file it protects.
//
// Each group has a lock of its own, taken inside one group operation only (after the store and
// block locks).
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "storage/blockfile.h"

namespace korva {

constexpr int kFlushGroupFiles = 8;

struct FlushGroup {
  OsCritical* lock;
  int32_t nesting;
  int32_t count;                       // files remembered
  BlockFile* files[kFlushGroupFiles];  // in the order of their first request
};

// Makes the group's lock and clears it. 0 or kStatusOutOfMemory (no lock could be made).
int32_t GroupInit(FlushGroup* group);
// Deletes the group's lock. REQUIRES: no thread uses the group.
void GroupRelease(FlushGroup* group);

// Nesting + 1; the remembered files are forgotten when the nesting was 0.
void GroupBegin(FlushGroup* group);
// While the group is open, remembers `file` (once; at most 8) and returns 0. When no group is
// open, or 8 other files are already remembered, flushes `file` at once and returns that status.
int32_t GroupFlush(FlushGroup* group, BlockFile* file);
// Nesting - 1; when it reaches 0, flushes each remembered file in order, stopping at the first
// failure, which is returned. kStatusBadArgument (and nothing else) when the group is not open.
int32_t GroupEnd(FlushGroup* group);
// Forgets `file` if the group remembers it (a file about to be closed).
void GroupForget(FlushGroup* group, BlockFile* file);

}  // namespace korva
