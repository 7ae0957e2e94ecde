// Setting and removing environment variables in a test, the same way on every platform (POSIX
// setenv and unsetenv; on Windows the C runtime's _putenv_s, which the code under test reads
// back through getenv).
#pragma once

#include <stdlib.h>

#include <string>

namespace korva {
namespace testing {

inline void SetEnv(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void UnsetEnv(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");  // an empty value removes the variable there
#else
  unsetenv(name.c_str());
#endif
}

}  // namespace testing
}  // namespace korva
