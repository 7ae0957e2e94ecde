// A text as it stands between the quotes of a JSON string: backslashes and quotes escaped, so
// that a Windows path ("C:\Users\...") reaches the reader unchanged.
#pragma once

#include <string>

namespace korva {
namespace testing {

inline std::string JsonText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace testing
}  // namespace korva
