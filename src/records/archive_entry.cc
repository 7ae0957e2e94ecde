#include "records/archive_entry.h"

#include "dictionary/archive.h"
#include "dictionary/dictionary.h"

namespace korva {

void LockArchiveEntry(ArchiveEntry* entry, uint8_t* record) {
  uint8_t* table = LockFieldTable(entry->block);
  if (table == nullptr) {
    entry->table = FieldTableView{nullptr, 0};
    entry->locked = false;
    return;
  }
  // The entry's bytes start where the block's do (it stays locked by LockFieldTable).
  const uint8_t* base = static_cast<const uint8_t*>(MBLock(entry->block));
  MBUnlock(entry->block);
  if (!FieldTableOfArchive(base, ArchiveDictionarySize(entry->block), &entry->table)) {
    entry->table = FieldTableView{table, 0};
  }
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

int32_t ScopedArchiveEntry::Fetch(uint32_t archive) {
  ReleaseArchiveEntry(&entry_);
  status_ = FetchArchiveEntry(archive, &entry_);
  return status_;
}

void ReleaseArchiveEntry(ArchiveEntry* entry) {
  if (entry->block == nullptr) return;
  UnlockArchiveEntry(entry);
  ReturnArchiveDictionary(entry->block);
  entry->block = nullptr;
}

}  // namespace korva
