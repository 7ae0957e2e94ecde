// Codes of the dictionary layer. The general statuses (not found, out of range, bad argument, out
// of memory) come from korva/status.h, the resource files' own from resources/status.h; both are
// used by name from there.
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// A key with no description: its number is below 1 or above the key count, it has no segment, or
// the block is not an archive's entry (the key-length answer of GetKeyInfo and KeyInfoFromBytes).
constexpr int32_t kKeyInfoNone = -1;

// OpenDictionary: the working areas of the build cannot be allocated (the new dictionary stays
// open, empty).
constexpr int32_t kStatusNoBuildAreas = -1;
// OpenDictionary: a source dictionary is missing, so there is nothing to build from (the new
// dictionary is closed and deleted).
constexpr int32_t kStatusNoSources = -1;

}  // namespace korva
