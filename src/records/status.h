// Statuses of the record operations. Every record operation writes one of these, a status passed
// up unchanged from the dictionary or the client library, or its own success value, through its
// first argument.
#pragma once

#include <cstdint>

namespace korva {

// A field path element that is neither a valid name nor a valid number (field read).
constexpr int32_t kStatusBadPathElement = -1;
// The memory for the detail records of a master/detail document is not available.
constexpr int32_t kStatusNoDetailMemory = -1;
// The record text is not a valid record image (the header check).
constexpr int32_t kStatusBadRecord = -2;
// The archive code text is invalid.
constexpr int32_t kStatusBadArchiveCode = -5;
// A field write's path has a syntax error of any kind (a field read tells them apart); the same
// number as kStatusBadArchiveCode.
constexpr int32_t kStatusBadFieldPath = -5;
// The key number has no description in the dictionary, or the key is longer than 130 bytes.
constexpr int32_t kStatusBadKey = -8;
// The scan key has no description in the dictionary.
constexpr int32_t kStatusNoScanKey = -9;
// No such field (or an index out of range); for the system record, a path not in its table.
constexpr int32_t kStatusNoSuchField = -11;
// No record with that key (deletion).
constexpr int32_t kStatusNoSuchRecord = -11;
// The value converter refused the pair of types or the value text.
constexpr int32_t kStatusConversionRefused = -12;
// The archive has no dictionary entry (field access).
constexpr int32_t kStatusNoDictionaryEntry = -13;
// A record length does not match the dictionary's record length + 36 (writing, master/detail).
constexpr int32_t kStatusRecordLength = -14;
// The scan could not be opened (no handle), or the buffer holds no scan handle.
constexpr int32_t kStatusNoScan = -16;
// A scan key number below 1.
constexpr int32_t kStatusBadKeyNumber = -19;
// Bad index syntax, or a character other than '.' between the elements of a field path.
constexpr int32_t kStatusBadPathSyntax = -21;
// The client library did not select the company.
constexpr int32_t kStatusCompanyNotSelected = -22;
// The archive code text and the master record's header name different archives.
constexpr int32_t kStatusMasterMismatch = -23;
// The master archive has no detail archive, or the first detail record is of another archive.
constexpr int32_t kStatusNoDetailArchive = -24;
// A detail count greater than the byte length of one detail record.
constexpr int32_t kStatusDetailCount = -25;
// The server refused the lock on the record.
constexpr int32_t kStatusLockRefused = -26;
// The archive is refused for this operation (the common archive for reads and deletes).
constexpr int32_t kStatusArchiveRefused = -37;

}  // namespace korva
