/*
 * Sends records held in host buffers to the server, either rewriting one existing record or adding
 * a master with its details. Both operations reject bad headers, select the company and compare
 * buffer lengths with the dictionary before any data goes out. A rewrite runs entirely between a
 * server lock and its unlock, while an add takes no record lock and first packs the detail data
 * into one temporary block. Where the library works in two passes, the second runs only if the
 * first was accepted. Dictionary entries are held in scoped objects, so early returns need no
 * release code.
 */
#include "records/write.h"

#include <cstdint>
#include <cstring>

#include "korva/ozr.h"
#include "platform/platform.h"
#include "records/archive_code.h"
#include "records/archive_entry.h"
#include "records/master_detail.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace korva {

namespace {

// The modes of the two-pass calls and the constant argument of their calls.
constexpr OzrLong kFirstPass = -1;
constexpr OzrLong kSecondPass = 0;
constexpr OzrLong kUpdateZero = 0;
constexpr OzrLong kAddMinusOne = -1;

OzrLong Signed(uint32_t archive) {
  return static_cast<OzrLong>(archive);
}

// The record length of a locked entry, as a signed byte count.
int32_t RecordLengthOf(const ScopedArchiveEntry& entry) {
  return static_cast<int32_t>(FieldTableRecordLength(entry.table()));
}

// The write proper, once the lock is held: steps 4 to 6 of writeRecord.
int32_t WriteLocked(const RecordHeader& prec, const uint8_t* record, int32_t length) {
  // The early returns below are harmless to the server lock, because the caller owns it and
  // unlocks after this function returns.
  ScopedArchiveEntry entry(prec.archive);
  if (entry.status() != 0) return entry.status();
  entry.Lock(nullptr);
  const int32_t data_length = RecordLengthOf(entry);
  int32_t result = 0;
  // For a record length of 200 only a length of 236 passes. The check must precede the calls
  // below, which read data_length bytes after the header.
  if (length != data_length + kRecordHeaderSize) {
    result = kStatusRecordLength;
  } else if (IsMasterDocumentArchive(prec.archive)) {
    // Unlike the two-pass branch, this status is not folded to 0, so a positive value reaches the
    // host.
    result = OZRPutRecordFromRecID(Signed(prec.archive), prec.record_id, RecordData(record),
                                   data_length);
  } else {
    result = OZRUpdateArch(Signed(prec.archive), kUpdateZero, RecordData(record), data_length,
                           prec.record_id, kFirstPass);
    if (acceptStatus(result)) {
      result = OZRUpdateArch(Signed(prec.archive), kUpdateZero, RecordData(record), data_length,
                             prec.record_id, kSecondPass);
      // An accepted status may be other than 0; the host sees plain 0 for it.
      if (acceptStatus(result)) result = 0;
    }
  }
  return result;
}

// The two passes of the add, with the detail data built (count records of detail_data_length
// bytes): step 10 of addMasterDetail.
int32_t AddPasses(uint32_t archive, int32_t option, const uint8_t* master_data,
                  int32_t master_data_length, const uint8_t* detail_data,
                  int32_t detail_data_length, int32_t count) {
  int32_t result =
      OZRAddMasterDetailEx(Signed(archive), option, master_data, master_data_length, detail_data,
                           detail_data_length, count, kFirstPass, kAddMinusOne, nullptr);
  if (!acceptStatus(result)) return result;
  OzrLong numero_interno = 0;
  result =
      OZRAddMasterDetailEx(Signed(archive), option, master_data, master_data_length, detail_data,
                           detail_data_length, count, kSecondPass, kAddMinusOne, &numero_interno);
  if (!acceptStatus(result)) return result;
  // A negative number is not passed on, since the host would read it as an error status.
  return numero_interno > 0 ? numero_interno : 0;
}

}  // namespace

void writeRecord(int32_t* status, int32_t company, const uint8_t* record, int32_t length) {
  const RecordHeader prec = LoadRecordHeader(record);
  const int32_t checked = CheckRecordHeader(prec);
  if (checked != 0) {
    *status = checked;
    return;
  }
  if (OZRClientSetCurrentAzienda(company) < 1) {
    *status = kStatusCompanyNotSelected;
    return;
  }
  if (OZRLock(Signed(prec.archive), prec.record_id) < 0) {
    *status = kStatusLockRefused;
    return;
  }
  // No return may be added between here and the unlock, or the record would stay locked.
  const int32_t result = WriteLocked(prec, record, length);
  OZRUnlock(Signed(prec.archive), prec.record_id);
  *status = result;
}

void addMasterDetail(int32_t* status, int32_t company, const char* archive_text, int32_t option,
                     const uint8_t* master, int32_t master_length, const uint8_t* details,
                     int32_t detail_length, int32_t count) {
  uint32_t archive = 0;
  if (parseArchiveCode(archive_text, &archive) != 0) {
    *status = kStatusBadArchiveCode;
    return;
  }
  // This reads 36 bytes before master_length has been looked at.
  const RecordHeader prec = LoadRecordHeader(master);
  const int32_t master_checked = CheckRecordHeader(prec);
  if (master_checked != 0) {
    *status = master_checked;
    return;
  }
  if (archive != prec.archive) {
    *status = kStatusMasterMismatch;
    return;
  }
  if (OZRClientSetCurrentAzienda(company) < 1) {
    *status = kStatusCompanyNotSelected;
    return;
  }
  // A negative count has to stop here, because the size computation later converts count to
  // unsigned.
  if (count < 0) {
    *status = kStatusBadRecord;
    return;
  }
  // This compares a number of records with a number of bytes: with a detail_length of 136, a count
  // of 136 passes and 137 is refused.
  if (count > detail_length) {
    *status = kStatusDetailCount;
    return;
  }
  const RecordHeader det_prec = LoadRecordHeader(details);
  const uint32_t det_id = DetailArchiveOf(archive);
  const int32_t detail_checked = CheckRecordHeader(det_prec);
  if (detail_checked != 0) {
    *status = detail_checked;
    return;
  }
  if (det_id == 0 || det_prec.archive != det_id) {
    *status = kStatusNoDetailArchive;
    return;
  }

  // Both entries are declared at function level because their record lengths are still needed when
  // the block is built and sent.
  ScopedArchiveEntry master_entry;
  ScopedArchiveEntry detail_entry;
  uint8_t* detail_data = nullptr;
  int32_t result = master_entry.Fetch(archive);
  if (result == 0) {
    master_entry.Lock(nullptr);
    if (master_length != RecordLengthOf(master_entry) + kRecordHeaderSize) {
      result = kStatusRecordLength;
    }
  }
  if (result == 0) {
    result = detail_entry.Fetch(det_id);
    if (result == 0) {
      detail_entry.Lock(nullptr);
      if (detail_length != RecordLengthOf(detail_entry) + kRecordHeaderSize) {
        result = kStatusRecordLength;
      }
    }
  }
  if (result == 0) {
    // Each detail record's data part, without its header. A size beyond what a block can hold
    // is memory that is not available.
    const int32_t detail_data_length = RecordLengthOf(detail_entry);
    // The product is formed in 64 bits: 50000 records of 50000 bytes make 2500000000, which would
    // overflow an int32_t.
    const uint64_t size = static_cast<uint64_t>(count) * static_cast<uint64_t>(detail_data_length);
    if (size <= static_cast<uint64_t>(INT32_MAX)) {
      detail_data = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(size)));
    }
    if (detail_data == nullptr) {
      result = kStatusNoDetailMemory;
    } else {
      for (int32_t i = 0; i < count; ++i) {
        // With a detail_length of 136 and 100 data bytes, record 2 is copied from offset 308 (272
        // + 36) to offset 200.
        std::memcpy(detail_data + static_cast<size_t>(i) * detail_data_length,
                    RecordData(details + static_cast<size_t>(i) * detail_length),
                    static_cast<size_t>(detail_data_length));
      }
      result = AddPasses(archive, option, RecordData(master), RecordLengthOf(master_entry),
                         detail_data, detail_data_length, count);
    }
  }
  // Failures after the fetches fall through to this point instead of returning, so the block is
  // freed in one place.
  OsFree(detail_data);
  *status = result;
}

}  // namespace korva
