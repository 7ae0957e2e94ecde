// The check of a whole storage file, for checking tools (kstore check) and tests: block 0, the
// free list, every index of the root cluster, and for a storage file of stored files every stored
// file (its cluster, its own indexes and its list tree). Every block the structures reach is
// counted once; a block reached twice (say, freed and still named by a list block) is a problem.
#pragma once

#include <cstdint>

namespace korva {

struct StorageFile;

struct StoreCheckResult {
  int32_t problems;        // things found wrong
  int32_t indexes;         // indexes checked
  int32_t indexes_in_use;  // indexes left unchecked because a cursor of the caller is open on them
  int32_t files;           // stored files checked
  int32_t free_blocks;     // blocks on the free list
  int32_t used_blocks;     // blocks reached from block 0, the clusters and the stored files
  int32_t unreachable;     // blocks of the used area nothing reaches (space lost, not damage);
                           // counted for storage files of stored files only
};

// Told one line of text for each problem found (and for each unreachable stretch of blocks).
using StoreCheckMessage = void (*)(const char* text, void* arg);

// Checks `file` (open; what open stored files hold is brought into the cache first, so the check
// sees the current state). `result` gets the counts; `message` (optional) the lines. Returns the
// number of problems (0: sound), or a negative status when the check could not be made (read
// failures, no memory).
int32_t StoreCheck(StorageFile* file, StoreCheckResult* result, StoreCheckMessage message,
                   void* arg);

}  // namespace korva
