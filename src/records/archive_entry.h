// One archive's dictionary entry as a record operation uses it: fetched, its field table locked,
// used, unlocked and freed within the one operation.
#pragma once

#include <cstdint>

#include "memory/memblock.h"
#include "records/field_table.h"

namespace korva {

struct ArchiveEntry {
  MBHandle block;        // the fetched ArchiveDictionary; nullptr when none
  FieldTableView table;  // valid while locked
  bool locked;
};

// Fetches the entry of `archive` (GetArchiveDictionary). Returns 0 with entry->block set, or the
// dictionary's negative status with no block.
int32_t FetchArchiveEntry(uint32_t archive, ArchiveEntry* entry);
// Locks the field table (LockFieldTable) and makes entry->table readable; `record` (may be
// nullptr) becomes the table's record slot.
void LockArchiveEntry(ArchiveEntry* entry, uint8_t* record);
// The key description of key `key_number` (GetKeyInfo): returns the key length and stores the key
// kind in *kind, or returns -1 (no such key) and leaves *kind alone.
int32_t ArchiveEntryKeyInfo(const ArchiveEntry& entry, int32_t key_number, int32_t* kind);
// Unlocks the field table (UnlockFieldTable) when locked; the block stays.
void UnlockArchiveEntry(ArchiveEntry* entry);
// Unlocks (when locked) and frees the entry; the entry is empty afterwards. An empty entry is
// ignored.
void ReleaseArchiveEntry(ArchiveEntry* entry);

}  // namespace korva
