// The process-wide state of file access, in one place: the layer's last status, the list of open
// handles with its critical section (created on first use), and the marker that FACreateFile
// answers for "created, not opened".
#include <atomic>
#include <mutex>

#include "fileaccess/fa_internal.h"
#include "platform/platform.h"

namespace korva {
namespace {

std::atomic<int32_t> g_last_status{0};

std::once_flag g_list_once;
OsCritical* g_list_lock = nullptr;   // guards g_open_handles
FAHandle* g_open_handles = nullptr;  // every handle of FAOpen from open to close

// The marker of FACreateFile for "created, not opened": never tagged, so no operation takes it.
FAHandle g_created_marker{};

OsCritical* ListLock() {
  std::call_once(g_list_once, [] { g_list_lock = OsCriticalCreate(); });
  return g_list_lock;
}

}  // namespace

int32_t FARecord(FAHandle* handle, int32_t status) {
  g_last_status.store(status);
  if (handle != nullptr) handle->last_status = status;
  return status;
}

int32_t FALastError(const FAHandle* handle) {
  if (handle == nullptr) return g_last_status.load();
  if (!FAIsHandle(handle)) return kStatusBadArgument;
  return handle->last_status;
}

bool FAListAdd(FAHandle* handle) {
  OsCritical* lock = ListLock();
  if (lock == nullptr) return false;
  OsCriticalEnter(lock);
  handle->next = g_open_handles;
  g_open_handles = handle;
  OsCriticalLeave(lock);
  return true;
}

void FAListRemove(FAHandle* handle) {
  OsCritical* lock = ListLock();
  if (lock == nullptr) return;
  OsCriticalEnter(lock);
  for (FAHandle** p = &g_open_handles; *p != nullptr; p = &(*p)->next) {
    if (*p == handle) {
      *p = handle->next;
      break;
    }
  }
  handle->next = nullptr;
  OsCriticalLeave(lock);
}

int32_t FAListCount() {
  OsCritical* lock = ListLock();
  if (lock == nullptr) return 0;
  OsCriticalEnter(lock);
  int32_t n = 0;
  for (const FAHandle* h = g_open_handles; h != nullptr; h = h->next) ++n;
  OsCriticalLeave(lock);
  return n;
}

int32_t FAOpenCount() {
  return FAListCount();
}

FAHandle* FACreatedMarker() {
  return &g_created_marker;
}

}  // namespace korva
