// Saving what a storage file still holds, and rewriting a sound one without its lost space: the
// work of `kstore recover` and `kstore compact`.
//
// Recovering copies every stored file whose blocks still read, with its header (type, kind,
// dates) and its own indexes, and every further index of the root cluster, into a new storage
// file. Nothing of the damaged file is trusted further than it checks: the directory is walked
// node by node (each node checked, a bad one's names told as lost, never followed), a stored
// file's blocks are found through its list tree one by one, and a data block is taken only when
// it carries its tag, its own address, its number and its owner. A block the list tree cannot
// give (a list block cut off or damaged) is looked for among all the file's data blocks by its
// number and owner mark, and taken when exactly one block carries them (the owner mark is the
// low 16 bits of the cluster's address, which two stored files may share). A stored file is saved up to the
// end of the last of its blocks that reads; a block lost before that end is saved as zero bytes,
// so that every byte saved keeps its position. Index entries are copied as they stand (their
// values are their users' words and are not translated).
//
// Compacting builds the same copy of a sound file beside it and then writes the copy's blocks
// over the file's own, journaled: a crash before the commit leaves the file as it was (the next
// journaled open rolls the change back); after it the file is the copy. Only then is the file
// cut to the copy's length.
#pragma once

#include <cstdint>

#include "fileaccess/filespec.h"

namespace korva {

struct StorageFile;

// What became of one stored file of the damaged file.
struct SalvageFileReport {
  const char* source_name;  // as the directory held it (NUL-terminated); "" for a stored file
                            // found without a directory entry (kSalvageFindUnnamed)
  const char* saved_name;   // the name it has in the new file; "" when it was not saved at all
  uint32_t cluster;         // its cluster's address in the damaged file
  uint32_t length;          // its length by its header
  uint32_t saved_bytes;     // the length it has in the new file
  uint32_t lost_bytes;      // bytes of its length that could not be read (saved as zeros, or cut)
  uint32_t lost_blocks;     // data blocks that could not be read
  uint32_t first_lost;      // the number of the first of them; kNoBlock when none
  uint32_t last_lost;       // the number of the last of them
  uint32_t found_by_scan;   // data blocks its list tree did not give, found by their marks
  int32_t index_entries_lost;  // entries its indexes count that could not be read
  int32_t indexes_lost;        // indexes that could not be copied at all
  int32_t status;  // 0 when something was saved; else why nothing was (its cluster, its creation)
};

// Told once per stored file found, in the directory's order as it was walked.
using SalvageReportFn = void (*)(const SalvageFileReport& report, void* arg);

struct SalvageResult {
  int32_t files;                 // stored files found in the directory
  int32_t files_whole;           // saved with every byte and every index entry
  int32_t files_partly;          // saved with something lost
  int32_t files_lost;            // not saved at all
  int32_t files_unnamed;         // of `files`: found without a directory entry
  int32_t directory_nodes_lost;  // directory nodes that fail their check (the names they hold are
                                 // lost with them)
  int32_t indexes;               // indexes of the root cluster copied (the directory not counted)
  int32_t index_entries_lost;    // entries of the root cluster's indexes that could not be read
  uint32_t source_blocks;        // blocks of the used area of the damaged file
  uint32_t saved_blocks;         // blocks of the used area of the new file
};

// Whether the result tells of any loss.
bool SalvageLostAnything(const SalvageResult& result);

// Flag of StoreSalvage: also look through the whole file for stored files' clusters that no name
// of the directory reaches (a directory node lost with the names it held), and save each under
// the name "lost-cluster-ADDRESS". A cluster that a failed delete left behind is found too: the
// copy of a damaged file then holds a stored file its owner had deleted, under such a name.
constexpr uint32_t kSalvageFindUnnamed = 0x1;

// Copies what `source` still holds into `destination` (see the top of this file). `source` is
// open as a block file of stored files (StoreOpenBlockFile with kStoreNoBuiltinCursor: the
// directory is not read through a cursor); `destination` is an open, empty storage file
// (StoreOpen). `report` (optional) is told about each stored file. 0 when the copy was made
// (whatever it lost); kStoreNotStorageFile for a source that is not made for stored files;
// the failures of writing the destination (the copy is then incomplete); kStatusOutOfMemory.
int32_t StoreSalvage(StorageFile* source, StorageFile* destination, uint32_t flags,
                     SalvageReportFn report, void* arg, SalvageResult* result);

// Makes `out` a new storage file holding what the storage file `source` still holds. The source
// is opened journaled (a journal a crash left is first rolled back, as by every open); when that
// open fails it is opened without journaling, its journal kept. The copy is made in `scratch` and
// moved to `out` when complete; clusters no directory entry names are looked for
// (kSalvageFindUnnamed). 0 (see `result` for what was lost); kStatusFileExists when `out`
// exists (nothing is replaced); the failure of opening the source (nothing can be read) or of
// writing the copy (nothing is left at `out`).
int32_t StoreRecoverFile(const FAFileSpec* source, const FAFileSpec* out,
                         const FAFileSpec* scratch, SalvageReportFn report, void* arg,
                         SalvageResult* result);

// Why StoreCompactFile did not compact.
constexpr int32_t kCompactDamaged = 1;      // the check finds problems: nothing was changed
constexpr int32_t kCompactNothingToGain = 2;  // the copy would not be shorter: nothing was changed

// Rewrites the sound storage file `file` without the space nothing reaches: the copy is built in
// `scratch` (removed afterwards) and written over `file` in one journaled commit, then `file` is
// cut to the copy's length. `before` and `after` (optional) get the file's length before and after.
// 0 when compacted; kCompactDamaged or kCompactNothingToGain (positive: nothing changed); a
// negative status for a failure (the file is then as it was, or after a crash as the next
// journaled open rolls it back).
int32_t StoreCompactFile(const FAFileSpec* file, const FAFileSpec* scratch, uint32_t* before,
                         uint32_t* after);

}  // namespace korva
