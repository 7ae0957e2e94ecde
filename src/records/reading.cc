/*
 * Fills a record buffer either from the server by key or with the empty values of an archive's
 * fields. Each public operation starts a local header, lets a helper fill it in step by step, and
 * stores it in the buffer whatever the helper returned. The helpers can therefore return at any
 * failing step: the state is still 0 there, and the stored header marks the buffer as not valid.
 */
#include "records/reading.h"

#include "korva/ozr.h"
#include "records/archive_code.h"
#include "records/archive_entry.h"
#include "records/field_access.h"
#include "records/keys.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace korva {

namespace {

// The record spec that the locate writes and nothing reads.
constexpr int32_t kRecordSpecSize = 8;

int32_t Signed(uint32_t archive) {
  return static_cast<int32_t>(archive);
}

// readRecordByKey proper: fills *prec (and *length once the server was asked for the data) and
// returns the status; the caller stores the header.
int32_t ReadByKey(int32_t company, const char* archive_text, int32_t key_number,
                  const char* key_text, uint8_t* record, RecordHeader* prec, int32_t* length) {
  uint8_t* data = RecordData(record);
  uint32_t archive = 0;
  if (parseArchiveCode(archive_text, &archive) != 0) return kStatusBadArchiveCode;
  if (OZRClientSetCurrentAzienda(company) < 1) return kStatusCompanyNotSelected;
  prec->company = company;

  // The system record has a fixed id and length, so this branch returns before any dictionary or
  // key work; key_number and key_text are not looked at.
  if (archive == kArchiveSystem) {
    prec->record_id = kSystemRecordId;
    const int32_t result =
        OZRGetRecordFromRecID(Signed(kArchiveSystem), kSystemRecordId, data, kSystemRecordLength);
    prec->data_length = kSystemRecordLength;
    prec->archive = kArchiveSystem;
    // The other fields are filled in even after a failed read; the state alone tells whether the
    // data may be used.
    if (result >= 0) prec->state = kRecordStateValid;
    *length = kSystemRecordLength + kRecordHeaderSize;
    return result;
  }

  ScopedArchiveEntry entry(archive);
  if (entry.status() != 0) return entry.status();
  if (archive == kArchiveCommon) return kStatusArchiveRefused;
  entry.Lock(nullptr);
  // This length is also the limit given to the library for the data area, so it has to come from
  // the table of the same archive that is read.
  const int32_t data_length = static_cast<int32_t>(FieldTableRecordLength(entry.table()));
  prec->data_length = static_cast<uint32_t>(data_length);

  int32_t kind = 0;
  const int32_t key_length = entry.KeyInfo(key_number, &kind);
  // The key buffers hold at most 130 bytes, so a longer key must be stopped before BuildKey fills
  // them.
  if (key_length < 0 || key_length > kMaxKeyLength) return kStatusBadKey;
  KeyBuffers buffers;
  BuiltKey key;
  BuildKey(KeyUse::kReadByKey, kind, key_length, key_text, &buffers, &key);

  int32_t result = 0;
  if (key.locate_by_spec) {
    uint8_t myrspec[kRecordSpecSize] = {};
    const int32_t record_id =
        OZRKeyLocateRecSpec(Signed(archive), key_number, key.key, key.length, myrspec);
    // The locate's answer serves as the status until a read by record id replaces it; with an
    // answer of 0 or less, no data is requested.
    result = record_id;
    // A negative answer is a failure of the locate, not a record id to read by.
    if (record_id > 0) {
      prec->record_id = record_id;
      result = OZRGetArchFromRecID(Signed(archive), record_id, data, data_length);
    }
  } else {
    OzrLong record_id = 0;
    // Both calls take the same arguments and differ only in the archive group they serve. They
    // hand back the record id through the last one, which starts at 0 so that the header gets a
    // defined value even if the library leaves it alone.
    if (IsArchiveDataGroup(archive)) {
      result = OZRGetArchDataFromKey(Signed(archive), key_number, key.key, key.length, data,
                                     data_length, &record_id);
    } else {
      result = OZRGetRecDataFromKey(Signed(archive), key_number, key.key, key.length, data,
                                    data_length, &record_id);
    }
    prec->record_id = record_id;
  }
  // The archive enters the header only after the server was asked, so a stop at an earlier step
  // leaves it 0.
  prec->archive = archive;
  if (result >= 0) prec->state = kRecordStateValid;
  *length = data_length + kRecordHeaderSize;
  return result;
}

// newRecord proper, as ReadByKey.
int32_t NewEmpty(const char* archive_text, uint8_t* record, RecordHeader* prec, int32_t* length) {
  uint32_t archive = 0;
  if (parseArchiveCode(archive_text, &archive) != 0) return kStatusBadArchiveCode;
  ScopedArchiveEntry entry(archive);
  if (entry.status() != 0) return entry.status();
  entry.Lock(RecordData(record));
  const uint32_t data_length = FieldTableRecordLength(entry.table());
  prec->data_length = data_length;
  initRecordFields(entry.table(), RecordData(record));
  prec->record_id = 0;
  prec->archive = archive;
  // The state is set once the data area has been initialised; a data length of 200, for example,
  // then gives *length = 236.
  prec->state = kRecordStateValid;
  *length = static_cast<int32_t>(data_length) + kRecordHeaderSize;
  return 0;
}

}  // namespace

void readRecordByKey(int32_t* status, int32_t company, const char* archive_text, int32_t key_number,
                     const char* key_text, uint8_t* record, int32_t* length) {
  RecordHeader prec = NewRecordHeader();
  *status = ReadByKey(company, archive_text, key_number, key_text, record, &prec, length);
  // The header occupies the first 36 bytes and the data starts right after them, so storing it
  // last does not touch what was read.
  StoreRecordHeader(record, prec);
}

void newRecord(int32_t* status, const char* archive_text, uint8_t* record, int32_t* length) {
  RecordHeader prec = NewRecordHeader();
  *status = NewEmpty(archive_text, record, &prec, length);
  StoreRecordHeader(record, prec);
}

}  // namespace korva
