// Runs one of the tools as a user runs it, from a shell command line, in a temporary folder: its
// exit status and what it wrote on standard output and on standard error (lines ended by "\n" on
// every system).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

namespace korva {
namespace testing {

struct ToolRun {
  int exit;  // -1 when the program did not end by itself
  std::string out, err;
};

// Runs `program ARGS` (ARGS quoted as the shell needs) with `dir` as the current folder; its two
// outputs go to files named stdout and stderr there.
inline ToolRun RunTool(const TempFolder& dir, const char* program, const std::string& args) {
#ifdef _WIN32
  char full[MAX_PATH];
  if (GetFullPathNameA(program, MAX_PATH, full, nullptr) == 0) return ToolRun{-1, "", ""};
  const std::string command = "cd /d " + dir.Native() + " && " + full + " " + args + " >" +
                              dir.Native("stdout") + " 2>" + dir.Native("stderr");
  const int exit = std::system(command.c_str());
  auto unix_lines = [](std::string text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
      out += text[i];
    }
    return out;
  };
  return ToolRun{exit, unix_lines(dir.ReadFile("stdout")), unix_lines(dir.ReadFile("stderr"))};
#else
  const std::string command = "cd '" + dir.Native() + "' && '" + program + "' " + args + " >'" +
                              dir.Native("stdout") + "' 2>'" + dir.Native("stderr") + "'";
  const int status = std::system(command.c_str());
  return ToolRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, dir.ReadFile("stdout"),
                 dir.ReadFile("stderr")};
#endif
}

}  // namespace testing
}  // namespace korva
