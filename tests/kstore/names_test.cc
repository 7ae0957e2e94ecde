// Names of stored files on kstore's command line: a name the directory cannot hold exactly (more
// than 99 characters) is refused by every command that takes one, and never stands for the stored
// file that shares its first 99 characters.
#include <gtest/gtest.h>

#include <string>

#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace korva {
namespace {

using testing::RunTool;
using testing::ToolRun;

TEST(KstoreNames, ANameLongerThanTheDirectoryHoldsIsRefusedAndNothingChanges) {
  testing::TempFolder dir;
  const std::string kept(99, 'n');  // the longest name there is
  dir.WriteFile("kept.txt", "the file that must stay");
  dir.WriteFile("other.txt", "the file that would replace it");
  ASSERT_EQ(RunTool(dir, KORVA_KSTORE, "create s.kst").exit, 0);
  ASSERT_EQ(RunTool(dir, KORVA_KSTORE, "import s.kst " + kept + " kept.txt").exit, 0);
  EXPECT_EQ(RunTool(dir, KORVA_KSTORE, "cat s.kst " + kept).out, "the file that must stay");

  for (const std::string& name : {kept + "x", kept + "nnnnnnnnnnnnnnnnnnnnn", kept + kept}) {
    SCOPED_TRACE(name.size());
    for (const std::string& args : {"import s.kst " + name + " other.txt", "cat s.kst " + name,
                                    "export s.kst " + name + " out.txt", "rm s.kst " + name}) {
      const ToolRun r = RunTool(dir, KORVA_KSTORE, args);
      EXPECT_EQ(r.exit, 2) << args.substr(0, 12);
      EXPECT_NE(r.err.find("the name has " + std::to_string(name.size()) +
                           " characters; a stored file's name has at most 99"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(dir.Exists("out.txt"));
  }
  // The stored file of 99 characters is the only one, as it was.
  EXPECT_EQ(RunTool(dir, KORVA_KSTORE, "cat s.kst " + kept).out, "the file that must stay");
  const ToolRun ls = RunTool(dir, KORVA_KSTORE, "ls s.kst");
  EXPECT_EQ(ls.exit, 0);
  EXPECT_EQ(ls.out.find(kept), ls.out.rfind(kept)) << ls.out;
  EXPECT_EQ(RunTool(dir, KORVA_KSTORE, "check s.kst").exit, 0);
}

}  // namespace
}  // namespace korva
