// Reading the client-library stand-in's call log in tests.
#pragma once

#include <string>
#include <vector>

#include "ozr_control.h"

namespace korva::testing {

// Every line of the call log, oldest first.
inline std::vector<std::string> OzrCallLog() {
  std::vector<std::string> lines;
  int32_t count = OzrControlLogCount();
  for (int32_t i = 0; i < count; ++i) {
    int32_t length = OzrControlLogLine(i, nullptr, 0);
    std::string line(static_cast<size_t>(length) + 1, '\0');
    OzrControlLogLine(i, line.data(), length + 1);
    line.resize(static_cast<size_t>(length));
    lines.push_back(line);
  }
  return lines;
}

// The lines of calls to `function`, oldest first.
inline std::vector<std::string> OzrCallsOf(const std::string& function) {
  std::vector<std::string> out;
  for (const std::string& line : OzrCallLog()) {
    if (line.compare(0, function.size() + 1, function + "(") == 0) out.push_back(line);
  }
  return out;
}

}  // namespace korva::testing
