// General statuses of the library layers (dictionary, resource files, store interface, storage
// engine, file access). Every operation reports a 32-bit signed status: negative is a failure, 0
// success, a positive value has the meaning its operation states.
//
// The library's general codes are -(0x800000 + n), written here as their 32-bit patterns. Codes of
// a single layer are named in that layer's own header; this file names those several layers share.
#pragma once

#include <cstdint>

namespace korva {

constexpr int32_t StatusCode(uint32_t pattern) { return static_cast<int32_t>(pattern); }

constexpr int32_t kStatusOk = 0;
// The searched thing does not exist.
constexpr int32_t kStatusNotFound = StatusCode(0xff7fffffu);
// The heap could not provide the memory.
constexpr int32_t kStatusOutOfMemory = StatusCode(0xff7ffffeu);
// An offset, index or length lies outside its range.
constexpr int32_t kStatusOutOfRange = StatusCode(0xff7ffffdu);
// A bad argument, or a record (file, handle, buffer) that is not open or carries the wrong tag.
constexpr int32_t kStatusBadArgument = StatusCode(0xff7ffffcu);
// A progress or check callback answered non-zero and so stopped the operation (file copies,
// stored-file import and export, checks).
constexpr int32_t kStatusStopped = StatusCode(0xff7ffff9u);

// File access reports Windows error numbers negated; these are the ones callers test by name.
constexpr int32_t kStatusFileNotFound = -2;
constexpr int32_t kStatusPathNotFound = -3;
constexpr int32_t kStatusAccessDenied = -5;
constexpr int32_t kStatusSharingViolation = -32;
constexpr int32_t kStatusFileExists = -80;
constexpr int32_t kStatusDiskFull = -112;
constexpr int32_t kStatusAlreadyExists = -183;
// End of file: a read that found no more bytes.
constexpr int32_t kStatusEndOfFile = -38;

}  // namespace korva
