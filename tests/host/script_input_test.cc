// korva-host reading its script, run as a user runs it: a folder, a script past the size limit
// (a file, standard input, a device without end) and a missing file are told and exit 3, before
// the plug-in is loaded; a script just inside the limit runs.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::RunTool;
using testing::ToolRun;

constexpr size_t kLimit = 16u << 20;

TEST(KorvaHostScripts, WhatCannotBeReadAsAScriptIsToldAndExits3) {
  testing::TempFolder dir;
  ASSERT_TRUE(dir.ok());
  dir.MakeFolder("scripts");
  // One byte past the limit, in lines a script could hold.
  std::string big;
  while (big.size() <= kLimit) big += "// a comment line of the kind a script holds\n";
  dir.WriteFile("big.4dm", big);
  struct Case {
    const char* what;
    std::string args;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"a folder", "scripts", "korva-host: the script scripts is a folder, not a file\n"},
      {"a file past the limit", "big.4dm",
       "korva-host: the script big.4dm has more than 16 MiB, the most a script may have\n"},
      {"standard input past the limit", "- < big.4dm",
       "korva-host: the script from standard input has more than 16 MiB, the most a script may "
       "have\n"},
      {"a missing file", "missing.4dm", "korva-host: cannot read the script missing.4dm\n"},
#ifndef _WIN32
      {"a device without end", "/dev/zero",
       "korva-host: the script /dev/zero has more than 16 MiB, the most a script may have\n"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = RunTool(dir, KORVA_HOST, "--folder nowhere " + c.args);
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err, c.told);
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Just inside the limit the script runs (its comments need no plug-in).
  big.resize(kLimit - 1);
  big += "\n";
  dir.WriteFile("big.4dm", big);
  const ToolRun r = RunTool(dir, KORVA_HOST, "--folder nowhere big.4dm");
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
}

}  // namespace
}  // namespace korva
