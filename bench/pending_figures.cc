// Rows of the table whose subsystems are not in the build yet: they say what they wait for.
#include "figures.h"
#include "table.h"

namespace korva::bench {

// Adds rows without runs: both run names stay empty and the last field carries the reason, which
// measured rows leave empty.
void RegisterPendingFigures() {
  const char* records = "the record commands, the dictionary build and the stand-in's records";
  // The names are char pointers, so they are wrapped in std::string; otherwise == would compare
  // addresses and + would not compile.
  for (const char* command :
       {"CmdGetFieldValue", "CmdSetFieldValue", "CmdReadRecord", "CmdScanNext"}) {
    // Only CmdGetFieldValue has a time goal here. The other three carry the same 2.0, but under
    // kTimeInfo.
    AddFigure({std::string(command) + ", 1 KiB record", "reading the record text alone", "", "",
               std::string(command) == "CmdGetFieldValue" ? Goal::kTimeAtMost : Goal::kTimeInfo,
               2.0, "", records});
    AddFigure({std::string(command) + ", allocations per call", "-", "", "", Goal::kCountAtMost,
               1.0, "allocations", records});
  }
  const char* stored = "the storage engine's stored files";
  for (const char* size : {"4 KiB", "64 KiB"}) {
    // The speed goals are lower bounds, unlike the time goals above: 0.3 for writing and 0.5 for
    // reading.
    AddFigure({std::string("stored file, write 64 MiB in ") + size + " calls", "plain file", "", "",
               Goal::kSpeedAtLeast, 0.3, "", stored});
    AddFigure({std::string("stored file, read 64 MiB in ") + size + " calls", "plain file", "", "",
               Goal::kSpeedAtLeast, 0.5, "", stored});
  }
  const char* journal = "the storage engine's journal";
  for (const char* blocks : {"1", "10", "100"}) {
    // Flushes have a ratio goal of 1.0, while the time row is information only and passes 0.
    AddFigure({std::string("journaled commit, ") + blocks + " blocks, flushes",
               "SQLite rollback journal", "", "", Goal::kCountRatioAtMost, 1.0, "flushes",
               journal});
    AddFigure({std::string("journaled commit, ") + blocks + " blocks, time",
               "SQLite rollback journal", "", "", Goal::kTimeInfo, 0, "", journal});
  }
  const char* dict = "the dictionary build";
  // These two have no peer to compare with, hence the dash as reference.
  AddFigure({"dictionary build, 500 archives", "-", "", "", Goal::kTimeInfo, 0, "", dict});
  AddFigure({"start-up with an existing dictionary", "-", "", "", Goal::kTimeInfo, 0, "", dict});
}

}  // namespace korva::bench
