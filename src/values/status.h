// Statuses of the value conversion layer.
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// A conversion between two value types that is refused, or a value text that does not parse (a
// date or time text of the wrong form, a date outside the day-number range). The converter writes
// nothing when it reports this code. It has the pattern of the general bad-argument code.
constexpr int32_t kValueRefused = kStatusBadArgument;

}  // namespace korva
