// Captures what the code under test writes to the standard output, byte for byte.
//
// GoogleTest's own capture serves on POSIX. On Windows it reads its file back in text mode, which
// ends the text at the first byte 0x1A (the old end-of-file mark) and would drop what follows;
// there the standard output goes to a file of its own in binary mode, so every byte arrives as
// written and a line ends with "\n" as on POSIX.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <fstream>
#include <iterator>
#endif

namespace korva {
namespace testing {

#ifdef _WIN32

namespace capture_internal {
struct State {
  int saved = -1;
  std::string path;
};
inline State& Current() {
  static State state;
  return state;
}
}  // namespace capture_internal

// Starts capturing. REQUIRES: no capture running.
inline void CaptureStdout() {
  capture_internal::State& s = capture_internal::Current();
  char folder[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "cap", 0, name) == 0) {
    ADD_FAILURE() << "no file to capture the standard output in";
    return;
  }
  std::fflush(stdout);
  const int fd = _open(name, _O_WRONLY | _O_TRUNC | _O_BINARY);
  if (fd < 0) {
    ADD_FAILURE() << "cannot open " << name;
    return;
  }
  s.path = name;
  s.saved = _dup(1);
  _dup2(fd, 1);
  _close(fd);
}

// Ends the capture and returns what was written meanwhile.
inline std::string GetCapturedStdout() {
  capture_internal::State& s = capture_internal::Current();
  if (s.saved < 0) return "";
  std::fflush(stdout);
  _dup2(s.saved, 1);
  _close(s.saved);
  s.saved = -1;
  std::string text;
  {
    std::ifstream in(s.path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(s.path.c_str());
  return text;
}

#else

inline void CaptureStdout() {
  ::testing::internal::CaptureStdout();
}
inline std::string GetCapturedStdout() {
  return ::testing::internal::GetCapturedStdout();
}

#endif

}  // namespace testing
}  // namespace korva
