// Codes of the resources layer: resource files. The general statuses (out of memory, out of range,
// bad argument, not found) come from korva/status.h and are used by name from there; the memory
// layer's codes (byte order) from memory/status.h.
#pragma once

#include <cstdint>

#include "korva/status.h"
#include "memory/status.h"

namespace korva {

// ---- Resource files -----------------------------------------------------------------------------

// A count, offset or length read from a resource file that cannot be right: a map whose entries
// exceed its room, a map entry that disagrees with the record it points at, a record to be written
// over that is not where its map entry says. The file is damaged; nothing was read or written
// outside it.
constexpr int32_t kSRStatusDamaged = kStatusOutOfRange;
// The map buffer cannot be locked when the map is written back.
constexpr int32_t kSRStatusMapLocked = StatusCode(0xff7ffff8u);
// SRAddResourceBytes: the block for the record cannot be allocated.
constexpr int32_t kSRStatusNoRecordBlock = -1;

}  // namespace korva
