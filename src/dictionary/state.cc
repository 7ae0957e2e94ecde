#include "dictionary/state.h"

namespace korva {

SRFile g_dictionary_file{};
bool g_host_executable_spec_set = false;
FAFileSpec g_host_executable_spec{};

}  // namespace korva
