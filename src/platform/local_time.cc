// The local time with its fixed-time seam, shared by both platform implementations; the clock
// itself is read by OsReadLocalClock of the implementation.
#include <mutex>

#include "platform/local_time_internal.h"
#include "platform/platform.h"

namespace korva {
namespace {
std::mutex g_time_mutex;
bool g_time_fixed = false;
OsLocalTime g_fixed_time{};
}  // namespace

void OsGetLocalTime(OsLocalTime* out) {
  {
    std::lock_guard<std::mutex> lock(g_time_mutex);
    if (g_time_fixed) {
      *out = g_fixed_time;
      return;
    }
  }
  OsReadLocalClock(out);
}

void OsSetFixedLocalTime(const OsLocalTime* fixed) {
  std::lock_guard<std::mutex> lock(g_time_mutex);
  g_time_fixed = fixed != nullptr;
  if (fixed) g_fixed_time = *fixed;
}

}  // namespace korva
