/*
 * Moves the 36 header bytes between a record buffer and a RecordHeader, one little-endian word at
 * a time at fixed offsets. The stored image thus does not depend on the struct's layout or the
 * host's byte order. Callers change their local copy, and the buffer changes only when that copy
 * is stored.
 */
#include "records/record_buffer.h"

#include "platform/endian.h"
#include "records/status.h"

namespace korva {

RecordHeader NewRecordHeader() {
  RecordHeader header{};
  header.magic = kRecordMagic;
  header.state = 0;
  return header;
}

// The struct starts uninitialised, so a field added to RecordHeader needs a line both here and in
// StoreRecordHeader.
RecordHeader LoadRecordHeader(const uint8_t* record) {
  RecordHeader h;
  h.magic = LoadLE32(record + kRecordMagicOffset);
  h.state = static_cast<int32_t>(LoadLE32(record + kRecordStateOffset));
  h.company = static_cast<int32_t>(LoadLE32(record + kRecordCompanyOffset));
  h.archive = LoadLE32(record + kRecordArchiveOffset);
  h.record_id = static_cast<int32_t>(LoadLE32(record + kRecordIdOffset));
  h.detail_archive = LoadLE32(record + kRecordDetailArchiveOffset);
  h.data_length = LoadLE32(record + kRecordDataLengthOffset);
  h.key_length = static_cast<int32_t>(LoadLE32(record + kRecordKeyLengthOffset));
  h.scan_handle = LoadLE32(record + kRecordScanHandleOffset);
  return h;
}

void StoreRecordHeader(uint8_t* record, const RecordHeader& h) {
  StoreLE32(record + kRecordMagicOffset, h.magic);
  StoreLE32(record + kRecordStateOffset, static_cast<uint32_t>(h.state));
  StoreLE32(record + kRecordCompanyOffset, static_cast<uint32_t>(h.company));
  StoreLE32(record + kRecordArchiveOffset, h.archive);
  StoreLE32(record + kRecordIdOffset, static_cast<uint32_t>(h.record_id));
  StoreLE32(record + kRecordDetailArchiveOffset, h.detail_archive);
  StoreLE32(record + kRecordDataLengthOffset, h.data_length);
  StoreLE32(record + kRecordKeyLengthOffset, static_cast<uint32_t>(h.key_length));
  StoreLE32(record + kRecordScanHandleOffset, h.scan_handle);
}

int32_t CheckRecordHeader(const RecordHeader& header) {
  if (header.magic == kRecordMagic && header.state == kRecordStateValid) return 0;
  // A negative state wins even over a wrong magic: state -5 gives -5, while state 0, or 737 under
  // a wrong magic, gives -2.
  return header.state < 0 ? header.state : kStatusBadRecord;
}

}  // namespace korva
