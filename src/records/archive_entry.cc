/*
 * Carries a borrowed dictionary entry through locking, use, unlocking and return. The locked flag
 * and the block pointer record how far it got, so release undoes just what was done.
 */
#include "records/archive_entry.h"

#include "dictionary/archive.h"
#include "dictionary/dictionary.h"

namespace korva {

void LockArchiveEntry(ArchiveEntry* entry, uint8_t* record) {
  const uint8_t* base = nullptr;
  size_t size = 0;
  uint8_t* table = LockFieldTableForRecord(entry->block, record, &base, &size);
  // With no table the entry stays unlocked, so a later release skips UnlockFieldTable.
  if (table == nullptr) {
    entry->table = FieldTableView{nullptr, 0};
    entry->locked = false;
    return;
  }
  // FieldTableOfArchive(base, size) without reading the KeyIndex size again: the table lies at
  // that size from the entry's first byte.
  const size_t key_index_size = static_cast<size_t>(table - base);
  // Checking first keeps the unsigned subtraction from wrapping: size 100 with the table at 20
  // leaves 80 bytes.
  entry->table = size >= kKeyIndexHeaderSize && key_index_size <= size
                     ? FieldTableView{table, size - key_index_size}
                     : FieldTableView{table, 0};
  entry->locked = true;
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
  // FetchArchiveEntry overwrites the entry, so the old block must go back first.
  ReleaseArchiveEntry(&entry_);
  status_ = FetchArchiveEntry(archive, &entry_);
  return status_;
}

void ReleaseArchiveEntry(ArchiveEntry* entry) {
  if (entry->block == nullptr) return;
  // Unlocking needs the block, hence before its return.
  UnlockArchiveEntry(entry);
  ReturnArchiveDictionary(entry->block);
  entry->block = nullptr;
}

}  // namespace korva
