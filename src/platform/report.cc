// The process-wide error-report hook.
#include "platform/report.h"

namespace korva {
namespace {

ReportHook g_report_hook = nullptr;  // nullptr: reports are dropped

}  // namespace

ReportHook SetReportHook(ReportHook hook) {
  ReportHook previous = g_report_hook;
  g_report_hook = hook;
  return previous;
}

void ReportError(int32_t code, const char* text) {
  if (g_report_hook != nullptr) g_report_hook(code, text);
}

}  // namespace korva
