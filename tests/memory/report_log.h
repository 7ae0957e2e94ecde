// Collects what the error-report hook receives while a ReportLog lives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/report.h"

namespace korva {

// Record is static and gets no object, so entries go to one static list shared by all ReportLogs:
// constructing one empties it, destroying one puts back the hook that was set before.
class ReportLog {
 public:
  using Entries = std::vector<std::pair<int32_t, std::string>>;
  ReportLog() : previous_(SetReportHook(&Record)) { entries().clear(); }
  ~ReportLog() { SetReportHook(previous_); }
  ReportLog(const ReportLog&) = delete;
  ReportLog& operator=(const ReportLog&) = delete;
  static Entries& entries() {
    static Entries log;
    return log;
  }

 private:
  static void Record(int32_t code, const char* text) { entries().emplace_back(code, text); }
  ReportHook previous_;
};

}  // namespace korva
