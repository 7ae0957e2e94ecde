// The command lines of the three tools made of commands: what a missing, unknown or misspelt
// command gives, run as a user runs them.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::RunTool;
using testing::ToolRun;

struct Tool {
  const char* name;
  const char* program;
  const char* a_command;  // one of its commands
};

const Tool kTools[] = {
    {"kdic", KORVA_KDIC, "dump"},
    {"rsrc", KORVA_RSRC, "ls"},
    {"kstore", KORVA_KSTORE, "ls"},
};

TEST(ToolCommandLines, AMissingOrUnknownCommandExits2AndAnUnknownOneIsNamed) {
  testing::TempFolder dir;
  for (const Tool& tool : kTools) {
    SCOPED_TRACE(tool.name);
    ToolRun r = RunTool(dir, tool.program, "");
    EXPECT_EQ(r.exit, 2);
    EXPECT_NE(r.err.find("A subcommand is required"), std::string::npos) << r.err;

    for (const char* word : {"frobnicate", "LS", "dumps"}) {
      r = RunTool(dir, tool.program, std::string(word) + " some.file");
      EXPECT_EQ(r.exit, 2) << word;
      EXPECT_NE(r.err.find(std::string(tool.name) + ": unknown command '" + word + "'"),
                std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(tool.a_command), std::string::npos) << r.err;  // the commands listed
      EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // A known command with a wrong argument is a wrong command line too; help is not.
    r = RunTool(dir, tool.program, std::string(tool.a_command) + " --no-such-option x");
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.find("unknown command"), std::string::npos) << r.err;
    r = RunTool(dir, tool.program, "--help");
    EXPECT_EQ(r.exit, 0);
    EXPECT_NE(r.out.find(tool.a_command), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace korva
