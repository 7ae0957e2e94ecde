#include "records/archive_entry.h"

#include "dictionary/archive.h"

namespace korva {

void LockArchiveEntry(ArchiveEntry* entry, uint8_t* record) {
  uint8_t* table = LockFieldTable(entry->block);
  if (table == nullptr) {
    entry->table = FieldTableView{nullptr, 0};
    entry->locked = false;
    return;
  }
  // The entry's bytes start where the block's do; the table lies at the KeyIndex size, and the
  // table's bytes run to the end of the ArchiveDictionary.
  const uint8_t* base = static_cast<const uint8_t*>(MBLock(entry->block));
  MBUnlock(entry->block);
  const size_t before = static_cast<size_t>(table - base);
  const size_t stored = ArchiveDictionarySize(entry->block);
  entry->table = FieldTableView{table, stored > before ? stored - before : 0};
  entry->locked = true;
  SetFieldTableRecord(entry->block, record);
}

int32_t ArchiveEntryKeyInfo(const ArchiveEntry& entry, int32_t key_number, int32_t* kind) {
  return GetKeyInfo(entry.block, key_number, kind);
}

void UnlockArchiveEntry(ArchiveEntry* entry) {
  if (entry->locked) UnlockFieldTable(entry->block);
  entry->locked = false;
  entry->table = FieldTableView{nullptr, 0};
}

void ReleaseArchiveEntry(ArchiveEntry* entry) {
  if (entry->block == nullptr) return;
  UnlockArchiveEntry(entry);
  FreeArchiveDictionary(entry->block);
  entry->block = nullptr;
}

}  // namespace korva
