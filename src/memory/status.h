// Codes of the memory layer: memory blocks, growable buffers, byte order and the conversion of
// records by their field tables. The general statuses (out of memory, out of range, bad argument,
// not found) come from korva/status.h and are used by name from there.
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// The error-report code of a byte-order conversion handed a null address (platform/report.h); the
// text names the operation: "Flip W", "Flip DW", "Flip Card" or "Flip Image".
constexpr int32_t kReportByteOrder = -666;

}  // namespace korva
