// The report hook: where the library layers send internal errors that no caller sees (a name cut
// to fit its field, a byte-order conversion of an impossible size). Nothing is shown to a user:
// the default hook does nothing. Tests and tools install their own hook to observe the reports.
#pragma once

#include <cstdint>

namespace korva {

// A report: a negative code named by the reporting layer and a short constant text.
using ReportHook = void (*)(int32_t code, const char* text);

// Installs `hook` (nullptr restores the default, which does nothing) and returns the previous
// hook (nullptr when it was the default). The hook is process-wide; it may be called from any
// thread that runs library code.
ReportHook SetReportHook(ReportHook hook);

// Passes (code, text) to the installed hook. `text` is a constant that outlives the call.
void Report(int32_t code, const char* text);

}  // namespace korva
