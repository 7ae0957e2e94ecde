// The allocation fault seam: a wrapper over the system's heap methods that counts allocating calls,
// fails the armed one, and counts the blocks alive.
#include <atomic>

#include "platform/platform.h"
#include "testing/os_seam.h"

namespace korva {
namespace {

std::atomic<long> g_alloc_count{0};
std::atomic<long> g_fail_at{0};  // the count at which to fail; 0 = disarmed
std::atomic<bool> g_fail_persistent{false};
std::atomic<bool> g_fired{false};
std::atomic<long> g_live{0};  // blocks handed out and not yet freed

// Counts one allocating call (a non-zero size) and says whether the seam fails it.
bool SeamFails(size_t size) {
  if (size == 0) return false;
  long n = ++g_alloc_count;
  long at = g_fail_at.load();
  if (at == 0) return false;
  if (n == at || (g_fail_persistent.load() && n > at)) {
    g_fired = true;
    return true;
  }
  return false;
}

// Counts a block handed out by the heap.
void* Counted(void* block) {
  if (block != nullptr) ++g_live;
  return block;
}

void* SeamAlloc(size_t size) {
  if (SeamFails(size)) return nullptr;
  return Counted(OsSystemHeapMethods()->alloc(size));
}

void* SeamAllocClear(size_t size) {
  if (SeamFails(size)) return nullptr;
  return Counted(OsSystemHeapMethods()->alloc_clear(size));
}

void* SeamRealloc(void* block, size_t size) {
  if (SeamFails(size)) return nullptr;
  void* moved = OsSystemHeapMethods()->realloc(block, size);
  return block == nullptr ? Counted(moved) : moved;
}

void SeamFree(void* block) {
  --g_live;
  OsSystemHeapMethods()->free(block);
}

constexpr OsHeapMethods kSeamHeap = {SeamAlloc, SeamAllocClear, SeamRealloc, SeamFree};

// In place before main, before any test allocates.
const bool g_installed = (OsUseHeapMethods(&kSeamHeap), true);

}  // namespace

void OsFaultArmAlloc(long nth, bool persistent) {
  g_alloc_count = 0;
  g_fired = false;
  g_fail_persistent = persistent;
  g_fail_at = nth < 0 ? 0 : nth;
}

long OsFaultAllocCount() {
  return g_alloc_count.load();
}

bool OsFaultAllocFired() {
  return g_fired.load();
}

long OsAllocLiveBlocks() {
  return g_live.load();
}

}  // namespace korva
