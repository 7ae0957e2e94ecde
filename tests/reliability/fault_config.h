// The faults a sweep fails its points with: which seam (an allocation, a read, a write or a flush),
// how (an error or a transfer cut short), and whether once or from then on; arming the n-th point
// of one, telling whether it acted, and disarming every seam.
#pragma once

#include <cstdint>
#include <ostream>

#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva::testing {

enum class Seam { kAlloc, kRead, kWrite, kFlush };

struct FaultConfig {
  const char* name;
  Seam seam;
  uint32_t error;     // I/O: 0 for a transfer cut short
  uint32_t short_to;  // I/O: bytes moved by a short transfer
  bool persistent;
  // Storage sweeps: whether the engine promises a sound index with every change answered 0 after
  // this fault.
  bool sound_after = false;
};

inline void PrintTo(const FaultConfig& c, std::ostream* os) {
  *os << c.name;
}

inline void Disarm() {
  OsFaultArmAlloc(0, false);
  OsFaultResetIo();
}

// Disarms every seam, then arms the n-th point of the seam of `c`.
inline void Arm(const FaultConfig& c, long n) {
  Disarm();
  const OsIoFault fault{n, c.persistent, c.error, c.short_to};
  switch (c.seam) {
    case Seam::kAlloc:
      OsFaultArmAlloc(n, c.persistent);
      break;
    case Seam::kRead:
      OsFaultArmIo(kOsIoRead, fault);
      break;
    case Seam::kWrite:
      OsFaultArmIo(kOsIoWrite, fault);
      break;
    case Seam::kFlush:
      OsFaultArmIo(kOsIoFlush, fault);
      break;
  }
}

// Whether the armed fault acted.
inline bool Fired(const FaultConfig& c) {
  return c.seam == Seam::kAlloc ? OsFaultAllocFired() : OsFaultIoFired() > 0;
}

}  // namespace korva::testing
