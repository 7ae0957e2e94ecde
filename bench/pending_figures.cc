// Rows of the table whose subsystems are not in the build yet: they say what they wait for.
#include "figures.h"
#include "table.h"

namespace korva::bench {

void RegisterPendingFigures() {
  const char* records = "the record commands, the dictionary build and the stand-in's records";
  for (const char* command :
       {"CmdGetFieldValue", "CmdSetFieldValue", "CmdReadRecord", "CmdScanNext"}) {
    AddFigure({std::string(command) + ", 1 KiB record", "reading the record text alone", "", "",
               std::string(command) == "CmdGetFieldValue" ? Goal::kTimeAtMost : Goal::kTimeInfo,
               2.0, "", records});
    AddFigure({std::string(command) + ", allocations per call", "-", "", "", Goal::kCountAtMost,
               1.0, "allocations", records});
  }
  const char* dict = "the dictionary build";
  AddFigure({"dictionary build, 500 archives", "-", "", "", Goal::kTimeInfo, 0, "", dict});
  AddFigure({"start-up with an existing dictionary", "-", "", "", Goal::kTimeInfo, 0, "", dict});
}

}  // namespace korva::bench
