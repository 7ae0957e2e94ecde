// The I/O fault seam, shared by both platform implementations.
#include <mutex>

#include "platform/io_fault_internal.h"
#include "platform/platform.h"

namespace korva {
namespace {

// Decides, for each file read, write and flush, whether the call runs, fails, falls short, tears
// or is dropped. Tests arm faults, drops and a crash; IoFaultCheck counts the call, then tries the
// crash first, dropping next and the armed fault last. Arming turns a position relative to now
// into an absolute count. One mutex guards the state.
struct SeamState {
  long count[3];
  OsIoFault fault[3];
  long drop_after;  // writes whose count exceeds this are dropped; -1 = not dropping
  long fired;
  long dropped;
  long crash_at;  // the write count at which the armed crash happens; 0 = none armed
  OsCrashMode crash_mode;
  bool crashed;
};

constexpr SeamState kCleanSeam = {{0, 0, 0}, {}, -1, 0, 0, 0, kOsCrashLoseLater, false};

std::mutex g_seam_mutex;
SeamState g_seam = kCleanSeam;
// Constant-initialised, so a registration from another file's static initialiser is not
// overwritten; kept outside SeamState, so a reset leaves it in place.
const IoUndoHooks* g_undo = nullptr;

}  // namespace

IoDecision IoFaultCheck(OsIoOp op) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  long n = ++g_seam.count[op];
  if (op == kOsIoWrite && g_seam.crash_at > 0 && !g_seam.crashed && n == g_seam.crash_at) {
    // The crash: this write is the last the disk sees anything of, and maybe not even that.
    g_seam.crashed = true;
    // Later writes now fall to the drop test below. This one is settled here, and a torn write
    // counts as neither dropped nor fired.
    g_seam.drop_after = n;
    switch (g_seam.crash_mode) {
      case kOsCrashTornWrite:
        return {IoVerdict::kTorn, 0, 0};
      case kOsCrashLoseUnflushed:
        // Runs with the seam's mutex held, which is not recursive: a hook that called back into
        // the seam would deadlock.
        if (g_undo != nullptr) g_undo->revert();
        break;
      case kOsCrashLoseLater:
        break;
    }
    ++g_seam.dropped;
    return {IoVerdict::kDrop, 0, 0};
  }
  if (op == kOsIoWrite && g_seam.drop_after >= 0 && n > g_seam.drop_after) {
    ++g_seam.dropped;
    return {IoVerdict::kDrop, 0, 0};
  }
  const OsIoFault& f = g_seam.fault[op];
  if (f.nth > 0 && (n == f.nth || (f.persistent && n > f.nth))) {
    ++g_seam.fired;
    if (f.error != 0) return {IoVerdict::kFail, f.error, 0};
    return {IoVerdict::kShort, 0, f.short_to};
  }
  return {IoVerdict::kPass, 0, 0};
}

bool IoFaultDroppingWrites() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  // Uses >= where IoFaultCheck uses >, because no call is counted here: with drop_after 5 and 5
  // writes counted, the next write would be dropped.
  return g_seam.drop_after >= 0 && g_seam.count[kOsIoWrite] >= g_seam.drop_after;
}

void OsFaultArmIo(OsIoOp op, const OsIoFault& fault) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  OsIoFault f = fault;
  // The nth call counts from now, like the allocation seam.
  if (f.nth > 0)
    f.nth += g_seam.count[op];
  else
    f.nth = 0;
  g_seam.fault[op] = f;
}

void OsFaultDropWritesAfter(long nth) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  // After 4 writes, nth 2 gives 6, so write 7 is the first dropped; nth 0 drops the very next one.
  g_seam.drop_after = nth < 0 ? -1 : g_seam.count[kOsIoWrite] + nth;
}

void OsFaultResetIo() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  g_seam = kCleanSeam;
  if (g_undo != nullptr) g_undo->forget_all();
}

bool OsFaultCrashAt(long nth, OsCrashMode mode) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  // Refused before anything changes, so an earlier arming stands.
  if (mode == kOsCrashLoseUnflushed && g_undo == nullptr) return false;
  if (g_undo != nullptr) g_undo->forget_all();
  g_seam.crashed = false;
  g_seam.crash_mode = mode;
  g_seam.crash_at = nth > 0 ? g_seam.count[kOsIoWrite] + nth : 0;
  return true;
}

bool OsFaultCrashed() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  return g_seam.crashed;
}

void IoFaultSetUndoHooks(const IoUndoHooks* hooks) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  g_undo = hooks;
}

bool IoFaultRecording() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  return g_seam.crash_at > 0 && !g_seam.crashed && g_seam.crash_mode == kOsCrashLoseUnflushed;
}

long OsFaultIoCount(OsIoOp op) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  return g_seam.count[op];
}

long OsFaultIoFired() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  return g_seam.fired;
}

long OsFaultIoDropped() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  return g_seam.dropped;
}

}  // namespace korva
