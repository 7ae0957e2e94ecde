// The I/O fault seam, shared by both platform implementations.
#include <mutex>

#include "platform/io_fault_internal.h"
#include "platform/platform.h"

namespace korva {
namespace {

struct SeamState {
  long count[3];
  OsIoFault fault[3];
  long drop_after;  // writes whose count exceeds this are dropped; -1 = not dropping
  long fired;
  long dropped;
};

std::mutex g_seam_mutex;
SeamState g_seam = {{0, 0, 0}, {}, -1, 0, 0};

}  // namespace

IoDecision IoFaultCheck(OsIoOp op) {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  long n = ++g_seam.count[op];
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
  g_seam.drop_after = nth < 0 ? -1 : g_seam.count[kOsIoWrite] + nth;
}

void OsFaultResetIo() {
  std::lock_guard<std::mutex> lock(g_seam_mutex);
  g_seam = SeamState{{0, 0, 0}, {}, -1, 0, 0};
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
