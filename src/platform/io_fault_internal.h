// The I/O fault seam as the platform implementations consult it: each file read, write and flush
// asks first what to do with the call. Internal to the platform layer.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korva {

enum class IoVerdict {
  kPass,   // perform the call normally
  kFail,   // move nothing and report `error`
  kShort,  // move at most `limit` bytes, no error
  kDrop,   // a write: report complete success without touching the file
  kTorn,   // a write: move its first half (count / 2 bytes), report all of it written and move
           // the position on by all of it
};

struct IoDecision {
  IoVerdict verdict;
  uint32_t error;
  uint32_t limit;
};

// Counts one call of kind `op` and says what the seam makes of it.
IoDecision IoFaultCheck(OsIoOp op);
// Whether writes are being dropped now (a size change is then dropped as well). Counts nothing.
bool IoFaultDroppingWrites();

// Unflushed changes, for the crash that loses them (OsFaultCrashAt, kOsCrashLoseUnflushed). While
// IoFaultRecording() says so, the implementation records, before each write and size change that
// reaches a file, what it replaces (the bytes and the file's size), and forgets a file's records
// once a flush of it succeeded. It registers these hooks, which the seam calls:
struct IoUndoHooks {
  void (*revert)();      // undoes every recorded change, newest first, then forgets them all
  void (*forget_all)();  // forgets every record; the files stay as they are
};
// Registers the implementation's hooks (from its static initialisation). Without them a crash
// that loses unflushed changes cannot be armed.
void IoFaultSetUndoHooks(const IoUndoHooks* hooks);
// Whether changes must be recorded now: such a crash is armed and has not happened yet.
bool IoFaultRecording();

}  // namespace korva
