// The dictionary layer's process-wide state, in one place.
#pragma once

#include <cstdint>

#include "fileaccess/filespec.h"
#include "memory/memblock.h"
#include "resources/resfile.h"

namespace korva {

// The open dictionary: an SRFile without its tag while closed.
extern SRFile g_dictionary_file;

// The entries lent out of the open dictionary (LendArchiveDictionary): checked entries kept
// between operations, so that an operation on an archive used a moment ago neither reads the file
// nor allocates. Emptied whenever the dictionary opens or closes.
constexpr int32_t kEntryCacheSlots = 8;
struct EntryCacheSlot {
  uint32_t archive;
  MBHandle block;  // nullptr: a free slot
  int32_t lent;    // how many holders have it now (it is never evicted while lent)
  uint64_t used;   // the tick of its last lending (the least recent is replaced first)
};
extern EntryCacheSlot g_entry_cache[kEntryCacheSlots];
extern uint64_t g_entry_cache_tick;

// The test seam of PluginsFolderSpec: when set, the executable's file specification to start from.
extern bool g_host_executable_spec_set;
extern FAFileSpec g_host_executable_spec;

}  // namespace korva
