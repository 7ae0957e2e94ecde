/*
 * Turns a record's archive code into its dictionary entry, runs a FieldIterator over that entry's
 * field table and writes each item as path text into fixed-width slots.
 */
#include "records/field_list.h"

#include <cstring>

#include "records/archive_entry.h"
#include "records/record_buffer.h"

namespace korva {

int32_t listFieldPaths(int32_t* status, const uint8_t* record, char* names, int32_t entry_width,
                       int32_t* integers, int32_t capacity) {
  const RecordHeader header = LoadRecordHeader(record);
  ScopedArchiveEntry entry(header.archive);
  if (entry.status() != 0) {
    *status = entry.status();
    return 0;
  }
  int32_t count = 0;
  FieldIterator* it = FieldIteratorCreate(entry.block());
  if (it != nullptr) {
    FieldPath item;
    char text[kFieldPathTextSize];
    // The capacity test comes first, so a full output ends the walk without fetching another item.
    while (count < capacity && FieldIteratorNext(it, &item) == 0) {
      formatFieldPath(&item, text, kFieldPathTextSize);
      if (entry_width > 0) {
        char* slot = names + static_cast<size_t>(count) * static_cast<size_t>(entry_width);
        const size_t n = std::strlen(text);
        // With entry_width 5 the text ABCD[12] is kept as ABCD; with 1 only the zero byte is
        // written.
        const size_t keep = n < static_cast<size_t>(entry_width - 1) ? n : entry_width - 1;
        std::memcpy(slot, text, keep);
        slot[keep] = '\0';
      }
      integers[count] = 0;
      ++count;
    }
    FieldIteratorDispose(it);
  }
  *status = 0;
  return count;
}

}  // namespace korva
