// The report hook, shared by every layer and both platform implementations.
#include "platform/report.h"

#include <atomic>

namespace korva {
namespace {
std::atomic<ReportHook> g_report_hook{nullptr};
}  // namespace

ReportHook SetReportHook(ReportHook hook) {
  return g_report_hook.exchange(hook);
}

void Report(int32_t code, const char* text) {
  ReportHook hook = g_report_hook.load();
  if (hook != nullptr) hook(code, text);
}

}  // namespace korva
