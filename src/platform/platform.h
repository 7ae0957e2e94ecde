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

// ---- Critical sections -----------------------------------------------------------------------------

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
// For tests: makes OsGetLocalTime answer `fixed` (copied) from now on; nullptr returns to the clock.
void OsSetFixedLocalTime(const OsLocalTime* fixed);

}  // namespace korva
