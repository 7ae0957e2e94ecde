// The dictionary layer's process-wide state, in one place.
#pragma once

#include "fileaccess/filespec.h"
#include "resources/resfile.h"

namespace korva {

// The open dictionary: an SRFile without its tag while closed.
extern SRFile g_dictionary_file;

// The test seam of PluginsFolderSpec: when set, the executable's file specification to start from.
extern bool g_host_executable_spec_set;
extern FAFileSpec g_host_executable_spec;

}  // namespace korva
