// The I/O fault seam: a wrapper over the system's file methods that counts reads, writes and
// flushes, and fails, shortens, drops or tears the armed ones (os_seam.h).
//
// Unarmed, a call costs one relaxed counter increment and one relaxed load: no lock, so that a
// threaded test sees the engine's own synchronisation and nothing of the seam's. Armed, the
// decision is taken under g_mutex, which guards g_arming.
#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "testing/io_undo.h"
#include "testing/os_seam.h"

namespace korva {
namespace seam {
namespace {

struct Arming {
  OsIoFault fault[3];  // nth counted from the last reset
  long drop_after;     // writes whose count exceeds this are dropped; -1 = not dropping
  long crash_at;       // the write count at which the armed crash happens; 0 = none armed
  OsCrashMode crash_mode;
  bool crashed;
};
constexpr Arming kUnarmed = {{}, -1, 0, kOsCrashLoseLater, false};

std::mutex g_mutex;
Arming g_arming = kUnarmed;
std::atomic<long> g_count[3];
std::atomic<long> g_fired{0};
std::atomic<long> g_dropped{0};
// Whether anything of g_arming can act: a fault, a drop or a crash. Written under g_mutex.
std::atomic<bool> g_armed{false};

// REQUIRES: g_mutex held.
void UpdateArmed() {
  bool armed = g_arming.drop_after >= 0 || g_arming.crash_at > 0;
  for (const OsIoFault& f : g_arming.fault) armed = armed || f.nth > 0;
  g_armed.store(armed, std::memory_order_relaxed);
}

// Whether writes are being dropped now (a size change is then dropped as well).
// REQUIRES: g_mutex held.
bool DroppingLocked() {
  return g_arming.drop_after >= 0 &&
         g_count[kOsIoWrite].load(std::memory_order_relaxed) >= g_arming.drop_after;
}

// Whether changes must be recorded now: a crash that loses them is armed and has not happened.
// REQUIRES: g_mutex held.
bool RecordingLocked() {
  return g_arming.crash_at > 0 && !g_arming.crashed && g_arming.crash_mode == kOsCrashLoseUnflushed;
}

enum class Verdict {
  kPass,   // perform the call normally
  kFail,   // move nothing and report `error`
  kShort,  // move at most `limit` bytes, no error
  kDrop,   // a write: report complete success without touching the file
  kTorn,   // a write: move its first half (count / 2 bytes), report all of it written
};

struct Decision {
  Verdict verdict;
  uint32_t error;
  uint32_t limit;
  bool armed;   // something was armed when the call was counted
  bool record;  // the change must be recorded before it reaches the file
};

// The armed part of Decide. REQUIRES: g_mutex held.
Decision DecideLocked(OsIoOp op, long n) {
  Decision d{Verdict::kPass, 0, 0, true, false};
  Arming& a = g_arming;
  if (op == kOsIoWrite && a.crash_at > 0 && !a.crashed && n == a.crash_at) {
    // The crash: this write is the last the disk sees anything of, and maybe not even that.
    a.crashed = true;
    a.drop_after = n;
    if (a.crash_mode == kOsCrashTornWrite) {
      d.verdict = Verdict::kTorn;
      return d;
    }
    if (a.crash_mode == kOsCrashLoseUnflushed) UndoRevert();
    ++g_dropped;
    d.verdict = Verdict::kDrop;
    return d;
  }
  if (op == kOsIoWrite && a.drop_after >= 0 && n > a.drop_after) {
    ++g_dropped;
    d.verdict = Verdict::kDrop;
    return d;
  }
  d.record = op == kOsIoWrite && RecordingLocked();
  const OsIoFault& f = a.fault[op];
  if (f.nth > 0 && (n == f.nth || (f.persistent && n > f.nth))) {
    ++g_fired;
    if (f.error != 0) {
      d.verdict = Verdict::kFail;
      d.error = f.error;
    } else {
      d.verdict = Verdict::kShort;
      d.limit = f.short_to;
    }
  }
  return d;
}

// Counts one call of kind `op` and says what the seam makes of it.
Decision Decide(OsIoOp op) {
  const long n = g_count[op].fetch_add(1, std::memory_order_relaxed) + 1;
  if (!g_armed.load(std::memory_order_relaxed)) return {Verdict::kPass, 0, 0, false, false};
  std::lock_guard<std::mutex> lock(g_mutex);
  return DecideLocked(op, n);
}

const OsFileMethods& System() {
  return *OsSystemFileMethods();
}

uint32_t SeamOpen(OsFile* file, const char* path, uint32_t access, uint32_t share,
                  OsDisposition disposition) {
  return System().open(file, path, access, share, disposition);
}

uint32_t SeamClose(OsFile* file) {
  return System().close(file);
}

uint32_t SeamReadAt(OsFile* file, void* buffer, uint32_t count, int64_t offset, uint32_t* done) {
  const Decision d = Decide(kOsIoRead);
  if (d.verdict == Verdict::kFail) {
    *done = 0;
    return d.error;
  }
  if (d.verdict == Verdict::kShort && count > d.limit) count = d.limit;
  return System().read_at(file, buffer, count, offset, done);
}

uint32_t SeamWriteAt(OsFile* file, const void* buffer, uint32_t count, int64_t offset,
                     uint32_t* done) {
  const Decision d = Decide(kOsIoWrite);
  *done = 0;
  if (d.verdict == Verdict::kFail) return d.error;
  if (d.verdict == Verdict::kDrop) {
    // As if written: the caller moves its position on, the file stays as it was.
    *done = count;
    return kOsOk;
  }
  uint32_t moved = count;
  if (d.verdict == Verdict::kShort && moved > d.limit) moved = d.limit;
  if (d.verdict == Verdict::kTorn) moved = count / 2;
  if (d.record) UndoNote(file, offset, moved);
  const uint32_t error = System().write_at(file, buffer, moved, offset, done);
  if (error != kOsOk) return error;
  // A torn write: the rest never reached the disk; the caller is told it did.
  if (d.verdict == Verdict::kTorn) *done = count;
  return kOsOk;
}

uint32_t SeamGetSize(OsFile* file, int64_t* size) {
  return System().get_size(file, size);
}

uint32_t SeamSetSize(OsFile* file, int64_t size) {
  if (g_armed.load(std::memory_order_relaxed)) {
    bool drop = false, record = false;
    {
      std::lock_guard<std::mutex> lock(g_mutex);
      drop = DroppingLocked();
      record = RecordingLocked();
    }
    if (drop) return kOsOk;
    if (record) UndoNote(file, size, 0);
  }
  return System().set_size(file, size);
}

uint32_t SeamFlush(OsFile* file) {
  const Decision d = Decide(kOsIoFlush);
  if (d.verdict == Verdict::kFail) return d.error;
  const uint32_t error = System().flush(file);
  // What reached the file before a successful flush is lasting: nothing of it to undo.
  if (error == kOsOk && d.armed) UndoForget(file);
  return error;
}

uint32_t SeamRemove(const char* path) {
  if (g_armed.load(std::memory_order_relaxed)) UndoForgetPath(path);
  return System().remove(path);
}

uint32_t SeamDuplicate(const OsFile* file, OsFile* copy) {
  return System().duplicate(file, copy);
}

uint32_t SeamIdentify(const char* path, uint64_t* device, uint64_t* inode) {
  return System().identify(path, device, inode);
}

constexpr OsFileMethods kSeamFiles = {
    SeamOpen,    SeamClose, SeamReadAt, SeamWriteAt,   SeamGetSize,
    SeamSetSize, SeamFlush, SeamRemove, SeamDuplicate, SeamIdentify,
};

// In place before main, before any test opens a file.
const bool g_installed = (OsUseFileMethods(&kSeamFiles), true);

}  // namespace
}  // namespace seam

using seam::g_arming;
using seam::g_mutex;

void OsFaultArmIo(OsIoOp op, const OsIoFault& fault) {
  std::lock_guard<std::mutex> lock(g_mutex);
  OsIoFault f = fault;
  // The nth call counts from now, like the allocation seam.
  if (f.nth > 0)
    f.nth += seam::g_count[op].load();
  else
    f.nth = 0;
  g_arming.fault[op] = f;
  seam::UpdateArmed();
}

void OsFaultDropWritesAfter(long nth) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_arming.drop_after = nth < 0 ? -1 : seam::g_count[kOsIoWrite].load() + nth;
  seam::UpdateArmed();
}

void OsFaultResetIo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_arming = seam::kUnarmed;
  for (std::atomic<long>& count : seam::g_count) count = 0;
  seam::g_fired = 0;
  seam::g_dropped = 0;
  seam::UndoForgetAll();
  seam::UpdateArmed();
}

bool OsFaultCrashAt(long nth, OsCrashMode mode) {
  std::lock_guard<std::mutex> lock(g_mutex);
  seam::UndoForgetAll();
  g_arming.crashed = false;
  g_arming.crash_mode = mode;
  g_arming.crash_at = nth > 0 ? seam::g_count[kOsIoWrite].load() + nth : 0;
  seam::UpdateArmed();
  return true;
}

bool OsFaultCrashed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_arming.crashed;
}

long OsFaultIoCount(OsIoOp op) {
  return seam::g_count[op].load();
}

long OsFaultIoFired() {
  return seam::g_fired.load();
}

long OsFaultIoDropped() {
  return seam::g_dropped.load();
}

}  // namespace korva
