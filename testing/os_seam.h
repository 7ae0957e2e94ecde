// The fault seams of the testing library: a wrapper over the platform layer's heap methods and one
// over its file methods (platform/platform.h), which make allocations, reads, writes and flushes
// fail, come up short, or vanish as in a power cut. Only tests, sweeps, fuzz targets and
// benchmarks link this library; the shipped plug-in, stand-in and tools contain none of it.
//
// A program that uses a function of a seam has that seam's wrapper in place from before main (the
// wrapper installs itself during static initialisation). Unarmed, a wrapper counts and forwards:
// no lock is taken on a read or write while nothing is armed.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace korva {

// ---- The allocation fault seam
// --------------------------------------------------------------------

// Once armed, the `nth` allocating call from now (1 = the next one) fails; with `persistent` every
// allocating call after it fails too. nth 0 disarms. OsAlloc, OsAllocClear and OsRealloc with a
// non-zero size are the allocating calls.
void OsFaultArmAlloc(long nth, bool persistent);
// Allocating calls seen since the last arm (or since the start), whether they failed or not.
long OsFaultAllocCount();
// Whether an armed allocation fault has fired since the last arm.
bool OsFaultAllocFired();
// Blocks that OsAlloc, OsAllocClear and OsRealloc (of nullptr) handed out and OsFree has not freed
// yet: the program's heap blocks alive now, whatever the seam does. The allocation sweeps compare
// it before and after a run to find the block a failure path forgot.
long OsAllocLiveBlocks();

// ---- The I/O fault seam
// ---------------------------------------------------------------------------
//
// Every read and write (OsFileRead, OsFileWrite and their positioned forms) and every flush passes
// through the seam, so every file operation of the layers above (file access and the storage
// engine beneath it) can be made to fail. Each kind of call is counted from the last reset; an
// armed fault acts on the nth call of its kind (1 = the next), and with `persistent` on every later
// one too. Calls that the platform layer refuses before the system is asked (a closed record, a
// transfer the open's access does not allow, a negative offset) are not counted.

enum OsIoOp { kOsIoRead = 0, kOsIoWrite = 1, kOsIoFlush = 2 };

struct OsIoFault {
  long nth;           // the call the fault acts on; 0 disarms
  bool persistent;    // also every later call of that kind
  uint32_t error;     // non-zero: the call fails with this error and moves nothing
  uint32_t short_to;  // with error 0 (reads and writes): at most this many bytes move, no error
};
// Arms (or with nth 0 disarms) the fault of one kind of call. The counts are not reset.
void OsFaultArmIo(OsIoOp op, const OsIoFault& fault);
// Simulates a crash: every write after the nth from now (nth 0 = from the next one) reports
// complete success but nothing reaches the file; size changes are dropped as well. Reads and
// flushes keep working. A negative nth stops dropping.
void OsFaultDropWritesAfter(long nth);
// Disarms every I/O fault and crash, stops dropping and sets the counts to 0.
void OsFaultResetIo();

// Simulates a crash (a power cut) at the nth write from now (1 = the next), in one of three ways:
enum OsCrashMode : int {
  // The nth write and every later one report complete success but nothing reaches the file
  // (as OsFaultDropWritesAfter(nth - 1)); size changes from then on are dropped as well.
  kOsCrashLoseLater = 0,
  // The nth write moves only its first half (count / 2 bytes) and reports complete success; every
  // later write and size change is dropped.
  kOsCrashTornWrite = 1,
  // At the nth write every write and size change that reached a file since that file's last
  // successful flush (or since the arming) is undone on the disk, newest first, closed files
  // included: each file is back as its last flush left it. The nth write and every later change
  // are dropped. Creating, deleting and renaming files are not undone (they count as lasting at
  // once; a deleted file's changes are forgotten).
  kOsCrashLoseUnflushed = 2,
};
// Arms the crash (nth 0 disarms it). Returns true when armed (every way can be carried out on both
// systems). Reads and flushes keep working after the crash; the process goes on as if its writes
// succeeded. The crash point is exact for writes made by one thread at a time.
bool OsFaultCrashAt(long nth, OsCrashMode mode);
// Whether the armed crash has happened.
bool OsFaultCrashed();
// Calls of the kind seen since the last reset (failed, shortened and dropped ones included).
long OsFaultIoCount(OsIoOp op);
// How many calls an armed fault has failed or shortened, and how many writes were dropped, since
// the last reset.
long OsFaultIoFired();
long OsFaultIoDropped();

}  // namespace korva
