/*
 * Deletes, locks, unlocks and confirms single records through the client library, each call ending
 * at its first failing step with that step's status. The two operations that take a buffer check
 * its header before they select the company, so a bad buffer leaves the process-wide selection as
 * it was. Deletion and confirmation start from an archive text instead; deletion then goes on
 * through the dictionary entry, the key buffers and a lookup from key to record id.
 */
#include "records/locks.h"

#include "korva/ozr.h"
#include "records/archive_code.h"
#include "records/archive_entry.h"
#include "records/keys.h"
#include "records/record_buffer.h"
#include "records/status.h"

namespace korva {

namespace {

constexpr int32_t kPrimaryKey = 1;

OzrLong Signed(uint32_t archive) {
  return static_cast<OzrLong>(archive);
}

// The header check and the company selection of the lock operations: 0, or the status.
int32_t PrepareLockCall(int32_t company, const RecordHeader& prec) {
  const int32_t checked = CheckRecordHeader(prec);
  if (checked != 0) return checked;
  if (OZRClientSetCurrentAzienda(company) < 1) return kStatusCompanyNotSelected;
  return 0;
}

}  // namespace

void deleteRecordByKey(int32_t* status, int32_t company, const char* archive_text,
                       const char* key_text) {
  uint32_t archive = 0;
  if (parseArchiveCode(archive_text, &archive) != 0) {
    *status = kStatusBadArchiveCode;
    return;
  }
  if (OZRClientSetCurrentAzienda(company) < 1) {
    *status = kStatusCompanyNotSelected;
    return;
  }
  ScopedArchiveEntry entry(archive);
  if (entry.status() != 0) {
    *status = entry.status();
    return;
  }
  int32_t result = 0;
  // The refusal comes after the fetch, so a failed fetch reports its own status rather than -37.
  if (archive == kArchiveCommon) {
    result = kStatusArchiveRefused;
  } else {
    entry.Lock(nullptr);
    int32_t kind = 0;
    const int32_t key_length = entry.KeyInfo(kPrimaryKey, &kind);
    // BuildKey writes up to key_length bytes into 130-byte buffers, so this bound has to hold
    // before it runs.
    if (key_length < 0 || key_length > kMaxKeyLength) {
      result = kStatusBadKey;
    } else {
      // key.key points into buffers, so both stay in this block until the lookup has returned.
      KeyBuffers buffers;
      BuiltKey key;
      BuildKey(KeyUse::kDeleteByKey, kind, key_length, key_text, &buffers, &key);
      const OzrLong record_id = OZRKey2RecID(Signed(archive), kPrimaryKey, key.key, key.length);
      // A negative answer is the lookup's failure, not a record id to delete.
      if (record_id > 0) {
        result = OZRDeleteArc(Signed(archive), record_id);
      } else {
        // A lookup answer of 0 becomes -11, while an answer of -40 would be passed on as -40.
        result = record_id == 0 ? kStatusNoSuchRecord : record_id;
      }
    }
  }
  *status = result;
}

void lockRecord(int32_t* status, int32_t company, const uint8_t* record) {
  const RecordHeader prec = LoadRecordHeader(record);
  const int32_t prepared = PrepareLockCall(company, prec);
  if (prepared != 0) {
    *status = prepared;
    return;
  }
  // Every negative answer is folded into -26, so the library's own code does not reach the caller.
  const OzrLong locked = OZRLock(Signed(prec.archive), prec.record_id);
  *status = locked < 0 ? kStatusLockRefused : locked;
}

void unlockRecord(int32_t* status, int32_t company, const uint8_t* record) {
  const RecordHeader prec = LoadRecordHeader(record);
  const int32_t prepared = PrepareLockCall(company, prec);
  if (prepared != 0) {
    *status = prepared;
    return;
  }
  OZRUnlock(Signed(prec.archive), prec.record_id);
  *status = 0;
}

void confirmDocument(int32_t* status, int32_t company, const char* archive_text,
                     int32_t document_number) {
  uint32_t archive = 0;
  if (parseArchiveCode(archive_text, &archive) != 0) {
    *status = kStatusBadArchiveCode;
    return;
  }
  if (OZRClientSetCurrentAzienda(company) < 1) {
    *status = kStatusCompanyNotSelected;
    return;
  }
  *status = OZRConfirmDOC(Signed(archive), document_number);
}

}  // namespace korva
