// The POSIX implementation of the operating-system layer.
#include <sys/time.h>

#include <ctime>
#include <mutex>
#include <new>

#include "platform/local_time_internal.h"
#include "platform/platform.h"

namespace korva {

// ---- Critical sections ----------------------------------------------------------------------------

struct OsCritical {
  std::recursive_mutex mutex;
};

OsCritical* OsCriticalCreate() { return new (std::nothrow) OsCritical; }

void OsCriticalDelete(OsCritical* cs) { delete cs; }

void OsCriticalEnter(OsCritical* cs) { cs->mutex.lock(); }

void OsCriticalLeave(OsCritical* cs) { cs->mutex.unlock(); }

// ---- Local time -------------------------------------------------------------------------------------

void OsReadLocalClock(OsLocalTime* out) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  tm local{};
  localtime_r(&secs, &local);
  out->year = local.tm_year + 1900;
  out->month = local.tm_mon + 1;
  out->day = local.tm_mday;
  out->weekday = local.tm_wday;
  out->hour = local.tm_hour;
  out->minute = local.tm_min;
  out->second = local.tm_sec;
  out->millisecond = static_cast<int>(tv.tv_usec / 1000);
}

}  // namespace korva
