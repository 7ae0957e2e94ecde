// Heap allocation through the heap methods in use; shared by both platform implementations.
#include <cstdlib>

#include "platform/platform.h"

namespace korva {
namespace {

// A block of size 0 is a block of one byte: valid, distinct, and freed like any other.
size_t AtLeastOne(size_t size) {
  return size == 0 ? 1 : size;
}

void* SystemAlloc(size_t size) {
  return std::malloc(AtLeastOne(size));
}

void* SystemAllocClear(size_t size) {
  return std::calloc(AtLeastOne(size), 1);
}

void* SystemRealloc(void* block, size_t size) {
  return std::realloc(block, AtLeastOne(size));
}

void SystemFree(void* block) {
  std::free(block);
}

constexpr OsHeapMethods kSystemHeap = {SystemAlloc, SystemAllocClear, SystemRealloc, SystemFree};

// The methods in use. Set only while no other thread allocates (OsUseHeapMethods), so plain
// reads of it need no lock.
const OsHeapMethods* g_heap = &kSystemHeap;

}  // namespace

void* OsAlloc(size_t size) {
  return g_heap->alloc(size);
}

void* OsAllocClear(size_t size) {
  return g_heap->alloc_clear(size);
}

void* OsRealloc(void* block, size_t size) {
  return g_heap->realloc(block, size);
}

void OsFree(void* block) {
  if (block == nullptr) return;
  g_heap->free(block);
}

const OsHeapMethods* OsSystemHeapMethods() {
  return &kSystemHeap;
}

void OsUseHeapMethods(const OsHeapMethods* methods) {
  g_heap = methods != nullptr ? methods : &kSystemHeap;
}

}  // namespace korva
