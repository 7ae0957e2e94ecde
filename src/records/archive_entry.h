// One archive's dictionary entry as a record operation uses it: lent by the dictionary, its field
// table locked, used, unlocked and handed back within the one operation. A record operation holds
// its entries by ScopedArchiveEntry, which releases them however the operation ends.
#pragma once

#include <cstdint>

#include "korva/status.h"
#include "memory/memblock.h"
#include "records/field_table.h"

namespace korva {

struct ArchiveEntry {
  MBHandle block;        // the fetched ArchiveDictionary; nullptr when none
  FieldTableView table;  // valid while locked
  bool locked;
};

// Borrows the entry of `archive` (LendArchiveDictionary). Returns 0 with entry->block set, or the
// dictionary's negative status with no block. The entry's bytes are only read.
int32_t FetchArchiveEntry(uint32_t archive, ArchiveEntry* entry);
// Locks the field table (LockFieldTable) and makes entry->table readable; `record` (may be
// nullptr) becomes the table's record slot.
void LockArchiveEntry(ArchiveEntry* entry, uint8_t* record);
// The key description of key `key_number` (GetKeyInfo): returns the key length and stores the key
// kind in *kind, or returns -1 (no such key) and leaves *kind alone.
int32_t ArchiveEntryKeyInfo(const ArchiveEntry& entry, int32_t key_number, int32_t* kind);
// Unlocks the field table (UnlockFieldTable) when locked; the block stays.
void UnlockArchiveEntry(ArchiveEntry* entry);
// Unlocks (when locked) and hands the entry back (ReturnArchiveDictionary); the entry is empty
// afterwards. An empty entry is ignored.
void ReleaseArchiveEntry(ArchiveEntry* entry);

// Holds an archive's entry for its scope: borrowed by the constructor (or by Fetch), released
// (unlocked when locked, and handed back) when the scope ends.
class ScopedArchiveEntry {
 public:
  // Empty: nothing fetched, status() is kStatusNotFound until Fetch.
  ScopedArchiveEntry() = default;
  // Fetches the entry of `archive`; status() tells whether it was.
  explicit ScopedArchiveEntry(uint32_t archive) { Fetch(archive); }
  ~ScopedArchiveEntry() { ReleaseArchiveEntry(&entry_); }
  ScopedArchiveEntry(const ScopedArchiveEntry&) = delete;
  ScopedArchiveEntry& operator=(const ScopedArchiveEntry&) = delete;

  // Releases the entry held (if any) and fetches the one of `archive` (FetchArchiveEntry).
  // Returns, and keeps as status(), 0 or the dictionary's negative status (then nothing is held).
  int32_t Fetch(uint32_t archive);
  int32_t status() const { return status_; }

  // LockArchiveEntry on the held entry. REQUIRES: status() == 0.
  void Lock(uint8_t* record) { LockArchiveEntry(&entry_, record); }
  // ArchiveEntryKeyInfo on the held entry. REQUIRES: status() == 0.
  int32_t KeyInfo(int32_t key_number, int32_t* kind) const {
    return ArchiveEntryKeyInfo(entry_, key_number, kind);
  }
  // The field table, readable once locked.
  const FieldTableView& table() const { return entry_.table; }
  // The fetched ArchiveDictionary; nullptr when nothing is held.
  MBHandle block() const { return entry_.block; }

 private:
  ArchiveEntry entry_{nullptr, FieldTableView{nullptr, 0}, false};
  int32_t status_ = kStatusNotFound;
};

}  // namespace korva
