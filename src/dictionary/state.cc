/*
 * Zero-initialized definitions: at program start every cache slot is free.
 */
#include "dictionary/state.h"

namespace korva {

SRFile g_dictionary_file{};
bool g_host_executable_spec_set = false;
FAFileSpec g_host_executable_spec{};
EntryCacheSlot g_entry_cache[kEntryCacheSlots] = {};
uint64_t g_entry_cache_tick = 0;

}  // namespace korva
