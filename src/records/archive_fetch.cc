/*
 * Empties the entry before borrowing, so no earlier table or lock flag survives a failure.
 */
#include "dictionary/dictionary.h"
#include "records/archive_entry.h"

namespace korva {

int32_t FetchArchiveEntry(uint32_t archive, ArchiveEntry* entry) {
  *entry = ArchiveEntry{nullptr, FieldTableView{nullptr, 0}, false};
  return LendArchiveDictionary(archive, &entry->block);
}

}  // namespace korva
