// Codes of the resources layer: memory blocks, growable buffers, byte order and resource files.
// The general statuses (out of memory, out of range, bad argument, not found) come from
// korva/status.h and are used by name from there.
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// The error-report code of a byte-order conversion handed a null address (platform/report.h); the
// text names the operation: "Flip W", "Flip DW", "Flip Card" or "Flip Image".
constexpr int32_t kReportByteOrder = -666;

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
