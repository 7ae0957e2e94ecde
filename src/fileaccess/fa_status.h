// Statuses and report codes of file access. Besides these, file access reports the general
// statuses of korva/status.h and Windows error numbers negated (kStatusFileNotFound -2,
// kStatusPathNotFound -3, kStatusFileExists -80, ..., kStatusEndOfFile -38): on both platforms the
// same numbers, since the platform layer reports Windows errors everywhere.
#pragma once

#include <cstdint>

#include "korva/status.h"

namespace korva {

// The buffer given to FACommonResFolder cannot hold the folder's path.
constexpr int32_t kFAStatusBufferTooSmall = StatusCode(0xff7fffeeu);
// An in-memory file: a position (or size) below 0 was asked for.
constexpr int32_t kFAStatusNegativePosition = StatusCode(0xff7fffecu);
// An in-memory file: a position beyond the end of the image was asked for.
constexpr int32_t kFAStatusBeyondImage = StatusCode(0xff7fffebu);

// Report code (through the report hook of platform/report.h) for a file name that does not fit
// its field, with the text kFAReportNameTooLongText.
constexpr int32_t kFAReportNameTooLong = -665;
inline constexpr const char kFAReportNameTooLongText[] = "FASetFileSpec: NAME TOO LONG";

// The negated Windows error: the status that file access reports for a platform error.
constexpr int32_t FAStatusFromOsError(uint32_t error) {
  return -static_cast<int32_t>(error);
}

}  // namespace korva
