/*
 * Reads and writes single record fields as text. Both directions check the record header, parse
 * the path, borrow the archive's dictionary entry, lock its table onto the record data and leave
 * the conversion to the field-level functions. Each step stops the operation with its own status,
 * and the scoped entry is released on every return after it.
 */
#include "records/field_access.h"

#include <cstring>

#include "korva/status.h"
#include "records/archive_code.h"
#include "records/archive_entry.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace korva {

void getFieldText(int32_t* status, uint8_t* record, const char* path, char* text, int32_t* length) {
  const RecordHeader header = LoadRecordHeader(record);
  const int32_t check = CheckRecordHeader(header);
  if (check != 0) {
    *status = check;
    return;
  }
  // System record reads leave here, before any path parsing or dictionary use.
  if (header.archive == kArchiveSystem) {
    if (systemFieldText(RecordData(record), path, g_field_buffer) != 0) {
      *status = kStatusNoSuchField;
      return;
    }
    DeliverFieldText(static_cast<int32_t>(std::strlen(g_field_buffer)), text, length);
    *status = 0;
    return;
  }
  FieldPath parsed;
  // The parser's own status reaches the caller here, whereas putFieldTextUpTo folds every parse
  // failure into kStatusBadFieldPath.
  const int parse = parseFieldPath(path, &parsed);
  if (parse != 0) {
    *status = parse;
    return;
  }
  ScopedArchiveEntry entry(header.archive);
  if (entry.status() != 0) {
    *status = kStatusNoDictionaryEntry;
    return;
  }
  entry.Lock(RecordData(record));
  *status = GetFieldValue(entry.table(), RecordData(record), parsed, text, length);
}

void putFieldText(int32_t* status, uint8_t* record, const char* path, const char* value) {
  int32_t reach = 0;
  putFieldTextUpTo(status, record, path, value, &reach);
}

void putFieldTextUpTo(int32_t* status, uint8_t* record, const char* path, const char* value,
                      int32_t* reach) {
  *reach = 0;
  const RecordHeader header = LoadRecordHeader(record);
  const int32_t check = CheckRecordHeader(header);
  if (check != 0) {
    *status = check;
    return;
  }
  FieldPath parsed;
  if (parseFieldPath(path, &parsed) != 0) {
    *status = kStatusBadFieldPath;
    return;
  }
  ScopedArchiveEntry entry(header.archive);
  if (entry.status() != 0) {
    *status = kStatusNoDictionaryEntry;
    return;
  }
  entry.Lock(RecordData(record));
  // Counted from the record data, while *reach counts from the header: with a 36-byte header, a
  // field ending at 50 gives 86.
  uint32_t end = 0;
  *status = PutFieldValueUpTo(entry.table(), RecordData(record), parsed, value, &end);
  // A field lies inside the record length, a 16-bit value: the sum stays far below 2^31.
  if (end > 0) *reach = kRecordHeaderSize + static_cast<int32_t>(end);
}

}  // namespace korva
