// The error-report hook: where the library's internal errors go (a code and a short text).
//
// Nothing is ever shown to a user. By default a report does nothing; a program or a test may set
// a hook to observe reports. The codes in use: -665 from file specifications (a formatted name too
// long), -666 from the byte-order conversions (a null address). The hook is process-wide state;
// set it before the library runs and leave it alone while other threads may report.
#pragma once

#include <cstdint>

namespace korva {

// Receives one report. `text` is a zero-terminated text owned by the reporter, valid only during
// the call.
using ReportHook = void (*)(int32_t code, const char* text);

// Makes `hook` receive every report from now on; nullptr restores the default, which does nothing.
// Returns the hook that was set before (nullptr for the default).
ReportHook SetReportHook(ReportHook hook);

// Hands (code, text) to the hook that is set; with none, does nothing.
void ReportError(int32_t code, const char* text);

}  // namespace korva
