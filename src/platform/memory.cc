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
std::atomic<long> g_live{0};  // blocks handed out and not yet freed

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

// Counts a block handed out by the heap.
void* Counted(void* block) {
  if (block != nullptr) ++g_live;
  return block;
}

}  // namespace

void* OsAlloc(size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  return Counted(std::malloc(size == 0 ? 1 : size));
}

void* OsAllocClear(size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  return Counted(std::calloc(size == 0 ? 1 : size, 1));
}

void* OsRealloc(void* block, size_t size) {
  if (size != 0 && SeamFails()) return nullptr;
  void* moved = std::realloc(block, size == 0 ? 1 : size);
  return block == nullptr ? Counted(moved) : moved;
}

void OsFree(void* block) {
  if (block == nullptr) return;
  --g_live;
  std::free(block);
}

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
