// Rows of the table whose subsystems are not in the build yet: they say what they wait for.
#include "figures.h"
#include "table.h"

namespace korva::bench {

void RegisterPendingFigures() {
  const char* dict = "the dictionary build";
  AddFigure({"dictionary build, 500 archives", "-", "", "", Goal::kTimeInfo, 0, "", dict});
  AddFigure({"start-up with an existing dictionary", "-", "", "", Goal::kTimeInfo, 0, "", dict});
}

}  // namespace korva::bench
