// The machine's clock as each platform implementation reads it. Internal to the platform layer:
// OsGetLocalTime (local_time.cc) answers a fixed time when a test has set one, else this.
#pragma once

#include "platform/platform.h"

namespace korva {

// Fills `out` with the current local time of the machine.
void OsReadLocalClock(OsLocalTime* out);

}  // namespace korva
