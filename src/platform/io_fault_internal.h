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

}  // namespace korva
