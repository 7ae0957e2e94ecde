/*
 * Runs a server scan over several separate calls and keeps what the later calls need in the record
 * buffer's header. openScan stores the handle, the archive, the data length and the description of
 * the scan key; nextScanRecord and locateScan read these back and have the library fill the data
 * area. closeScan ends the scan by its handle. The caller must therefore open first and hand the
 * same header back each time. The archive code in it selects the archive-data or the ordinary form
 * of the fetching calls, matching the form used to open.
 */
#include "records/scan.h"

#include <cstring>

#include "dictionary/layout.h"
#include "korva/ozr.h"
#include "records/archive_code.h"
#include "records/archive_entry.h"
#include "records/keys.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace korva {

namespace {

// Archive 'DBRN': a scan on key 3 is described by key 4.
constexpr uint32_t kArchiveDeliveryRows = FourCharCode("DBRN");
constexpr int32_t kDeliveryRowsScanKey = 3;
constexpr int32_t kDeliveryRowsDescribingKey = 4;

// The longest data part a buffer of kRecordBufferCapacity bytes holds.
constexpr uint32_t kMaxScanDataLength = kRecordBufferCapacity - kRecordHeaderSize;

OzrLong Signed(uint32_t value) {
  return static_cast<OzrLong>(value);
}

// Stops an open-scan operation whose header cannot describe a scan in this buffer: 0 when it can,
// else the status (-16 without a handle, -2 for a data length beyond the buffer).
int32_t CheckScanHeader(const RecordHeader& prec) {
  if (prec.scan_handle == 0) return kStatusNoScan;
  // With 102400 - 36 = 102364, a length of 102364 passes and 102365 is refused. The comparison is
  // unsigned, so values that would turn negative as an OzrLong are refused too, before the callers
  // convert them.
  if (prec.data_length > kMaxScanDataLength) return kStatusBadRecord;
  return 0;
}

}  // namespace

void openScan(int32_t* status, int32_t company, const char* archive_text, int32_t key_number,
              uint8_t* record, int32_t* length) {
  RecordHeader prec = NewRecordHeader();
  *length = kRecordHeaderSize;
  uint32_t archive = 0;
  int32_t result = 0;
  // Declared outside the chain of checks and fetched in its last branch, so that the entry is
  // still there for the table and key lookups below.
  ScopedArchiveEntry entry;
  if (key_number < 1) {
    result = kStatusBadKeyNumber;
  } else if (parseArchiveCode(archive_text, &archive) != 0) {
    result = kStatusBadArchiveCode;
  } else if (OZRClientSetCurrentAzienda(company) < 1) {
    result = kStatusCompanyNotSelected;
  } else {
    result = entry.Fetch(archive);
  }
  if (result == 0) {
    entry.Lock(nullptr);
    prec.data_length = FieldTableRecordLength(entry.table());
    // Only the description is redirected: for 'DBRN' and key 3 the length and kind come from key
    // 4, while the scan itself is still opened on key 3.
    const int32_t described = archive == kArchiveDeliveryRows && key_number == kDeliveryRowsScanKey
                                  ? kDeliveryRowsDescribingKey
                                  : key_number;
    int32_t kind = 0;
    prec.key_length = entry.KeyInfo(described, &kind);
    // The record id field carries the key kind in a scan buffer; locateScan passes it to BuildKey
    // as the kind.
    prec.record_id = kind;
    if (prec.key_length < 0) {
      result = kStatusNoScanKey;
    } else if (prec.key_length > kMaxKeyLength) {
      result = kStatusBadKey;
    } else {
      const OzrLong handle = IsArchiveDataGroup(archive)
                                 ? OZRScanArchOpen(Signed(archive), key_number)
                                 : OZRScanOpen(Signed(archive), key_number);
      prec.scan_handle = static_cast<uint32_t>(handle);
      prec.archive = archive;
      if (handle == 0) {
        result = kStatusNoScan;
      } else {
        // The state stays 0 after a successful open, because the buffer holds zeros and no record
        // until a fetch succeeds.
        std::memset(RecordData(record), 0, prec.data_length);
        *length = static_cast<int32_t>(prec.data_length) + kRecordHeaderSize;
      }
    }
  }
  // The header is stored on failure as well; its handle is then 0, so later next, locate and close
  // calls on this buffer answer -16.
  StoreRecordHeader(record, prec);
  *status = result;
}

void nextScanRecord(int32_t* status, uint8_t* record, int32_t* length) {
  *length = kRecordHeaderSize;
  RecordHeader prec = LoadRecordHeader(record);
  const int32_t checked = CheckScanHeader(prec);
  if (checked != 0) {
    *status = checked;
    return;
  }
  const OzrLong data_length = static_cast<OzrLong>(prec.data_length);
  const OzrLong handle = Signed(prec.scan_handle);
  const int32_t result =
      IsArchiveDataGroup(prec.archive)
          ? OZRScanArchNext(Signed(prec.archive), handle, RecordData(record), data_length)
          : OZRScanNext(Signed(prec.archive), handle, RecordData(record), data_length);
  // A negative answer leaves the stored header as it was, handle included, so the scan can still
  // be closed from this buffer.
  if (result >= 0) {
    prec.state = kRecordStateValid;
    StoreRecordHeader(record, prec);
  }
  *length = data_length + kRecordHeaderSize;
  *status = result >= 0 ? kScanRecordFetched : result;
}

// Positions the scan by key and fetches the record in the same call. Unlike nextScanRecord, it
// leaves *length untouched when it stops before calling the library.
void locateScan(int32_t* status, const char* key_text, uint8_t* record, int32_t* length) {
  RecordHeader prec = LoadRecordHeader(record);
  const int32_t checked = CheckScanHeader(prec);
  if (checked != 0) {
    *status = checked;
    return;
  }
  // The key length comes from the caller's buffer here, not from the dictionary, so it is checked
  // again before BuildKey writes that many bytes.
  if (prec.key_length < 0 || prec.key_length > kMaxKeyLength) {
    *status = kStatusBadKey;
    return;
  }
  KeyBuffers buffers;
  BuiltKey key;
  BuildKey(KeyUse::kScanLocate, prec.record_id, prec.key_length, key_text, &buffers, &key);
  const OzrLong data_length = static_cast<OzrLong>(prec.data_length);
  const OzrLong handle = Signed(prec.scan_handle);
  const int32_t result = IsArchiveDataGroup(prec.archive)
                             ? OZRScanArchLocate(Signed(prec.archive), handle, key.key, key.length,
                                                 RecordData(record), data_length)
                             : OZRScanLocate(Signed(prec.archive), handle, key.key, key.length,
                                             RecordData(record), data_length);
  if (result >= 0) {
    prec.state = kRecordStateValid;
    StoreRecordHeader(record, prec);
  }
  *length = data_length + kRecordHeaderSize;
  *status = result >= 0 ? kScanRecordFetched : result;
}

void closeScan(int32_t* status, const uint8_t* record) {
  const RecordHeader prec = LoadRecordHeader(record);
  // Only the handle is checked, not the state, so a scan that was opened but never fetched a
  // record can be closed too.
  if (prec.scan_handle == 0) {
    *status = kStatusNoScan;
    return;
  }
  *status = OZRScanClose(Signed(prec.scan_handle));
}

}  // namespace korva
