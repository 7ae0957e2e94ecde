// Start-up and shut-down: the pieces of the two commands that callers and tests reach directly.
#pragma once

#include <cstdint>

namespace korva {

// The host's folder path is read into this many bytes (at most 511 characters).
constexpr int32_t kHostFolderPathSize = 512;
// The dictionary's name inside the host folder.
constexpr char kDictionaryRelativePath[] = "Plugins\\Korva4Dext.dict";

// Builds the dictionary path: `folder` (the host's folder path, which ends with a separator) with
// "Plugins\Korva4Dext.dict" appended directly, no separator inserted. Returns true and writes
// the path into `path` (kHostFolderPathSize bytes) when it fits in 511 characters; otherwise
// returns false and `path` is the empty text (the dictionary is then looked for in the Plugins
// folder beside the host's executable).
bool BuildDictionaryPath(const char* folder, char* path);

}  // namespace korva
