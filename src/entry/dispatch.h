// The command dispatcher behind the entry point.
#pragma once

#include <cstdint>

#include "entry/host.h"

namespace korva {

// The selectors of the host's initialisation calls and the range of the commands.
constexpr int32_t kSelectorFirstCommand = 1;
constexpr int32_t kSelectorLastCommand = 24;

// Runs at most one command: the command of `selector` (1 ... 24) with `params`. Every other
// selector (0, negative, above 24) runs nothing, reads no parameter and writes no result. A
// command that uses the work buffers (3 ... 11, 16 ... 19) while they are absent only writes the
// result kStatusNoWorkBuffers. Nothing is returned: a command reports through its result location
// and output parameters.
void DispatchCommand(int32_t selector, const HostParameters& params);

}  // namespace korva
