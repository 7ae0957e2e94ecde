// The Win32 implementation of the operating-system layer, on the Windows API itself.
#include <windows.h>

#include "platform/local_time_internal.h"
#include "platform/platform.h"

namespace korva {

// ---- Critical sections ----------------------------------------------------------------------------

// The record lives on the process heap directly, outside the allocation fault seam, as the POSIX
// implementation's does: making a critical section is not one of the plug-in's counted allocations.
struct OsCritical {
  CRITICAL_SECTION section;
};

OsCritical* OsCriticalCreate() {
  void* memory = HeapAlloc(GetProcessHeap(), 0, sizeof(OsCritical));
  if (memory == nullptr) return nullptr;
  OsCritical* cs = static_cast<OsCritical*>(memory);
  InitializeCriticalSection(&cs->section);
  return cs;
}

void OsCriticalDelete(OsCritical* cs) {
  if (cs == nullptr) return;
  DeleteCriticalSection(&cs->section);
  HeapFree(GetProcessHeap(), 0, cs);
}

void OsCriticalEnter(OsCritical* cs) { EnterCriticalSection(&cs->section); }

void OsCriticalLeave(OsCritical* cs) { LeaveCriticalSection(&cs->section); }

// ---- Local time -------------------------------------------------------------------------------------

void OsReadLocalClock(OsLocalTime* out) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  out->year = st.wYear;
  out->month = st.wMonth;
  out->day = st.wDay;
  out->weekday = st.wDayOfWeek;
  out->hour = st.wHour;
  out->minute = st.wMinute;
  out->second = st.wSecond;
  out->millisecond = st.wMilliseconds;
}

}  // namespace korva
