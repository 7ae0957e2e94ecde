// Heap allocation with the allocation fault seam; shared by both platform implementations.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace korva {
namespace {

std::atomic<long> g_alloc_count{0};
std::atomic<long> g_fail_at{0};  // the count at which to fail; 0 = disarmed
std::atomic<bool> g_fail_persistent{false};
std::atomic<bool> g_fired{false};

// Counts one allocating call and says whether the seam fails it.
bool SeamFails() {
  long n = ++g_alloc_count;
  long at = g_fail_at.load();
  if (at == 0) return false;
  if (n == at || (g_fail_persistent.load() && n > at)) {
    g_fired = true;
    return true;
  }
  return false;
}

}  // namespace

void* OsAlloc(size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* OsAllocClear(size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  return std::calloc(size == 0 ? 1 : size, 1);
}

void* OsRealloc(void* block, size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void OsFree(void* block) { std::free(block); }

void OsFaultArmAlloc(long nth, bool persistent) {
  g_alloc_count = 0;
  g_fired = false;
  g_fail_persistent = persistent;
  g_fail_at = nth < 0 ? 0 : nth;
}

long OsFaultAllocCount() { return g_alloc_count.load(); }

bool OsFaultAllocFired() { return g_fired.load(); }

}  // namespace korva
