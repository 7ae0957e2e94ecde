// The stand-in's record changes, locks and scans: what the writing, master/detail, lock, delete,
// confirm and scan functions of ozr.h do to the model. Each function here is the body of one call
// (ozr_api.cc logs it and applies a forced answer first); every one works on the company selected
// at the time of the call, except the scan functions after the open, which keep the company the
// scan was opened in.
//
// Locks. The session holds a count per record (company, archive, record id): OZRLock adds one,
// OZRUnlock takes one away. A record that another session holds (OzrControlSetForeignLock)
// cannot be locked, written or deleted. Writing a record by record id or through the two-pass
// update needs this session's lock on it; deleting does not.
//
// Two-pass calls. A first pass (mode -1) checks everything the change needs and remembers it; the
// second pass (mode 0) must repeat the same call (same company, archive, record id or document,
// same data) and makes the change. A first pass replaces whatever an earlier one remembered; a
// second pass forgets it whatever it answers. OzrControlSetPassAnswer gives a pass a configured
// answer: an accepted one (0 or more, or a warning from -5999 to -4001: acceptStatus of
// records/master_detail.h) is answered after the pass did its own work (its own refusal wins);
// any other is answered with nothing done.
//
// Master/detail documents. The detail archive of a master follows the master/detail pairs of
// records/master_detail.h. A document gets a new internal number: the number set with
// OzrControlSetNextDocumentNumber (then counting up), otherwise one more than the highest number
// among the master archive's records and the numbers handed out since the start-up (so that the
// number of a deleted document is not handed out again while the process runs). The number is stored in the master and in every row, in
// the archive's number field: the first key segment, keys taken in order, that is an integer of
// 4 bytes (an archive without one keeps no number). Confirming a document marks the master whose
// number field holds the document number.
//
// Scans. A scan walks one key of an archive in key order (numeric segments in numeric order,
// dates in date order, texts by their bytes); its position is the (key, record id) of the last
// record it handed out, so records may change under it. Next hands out the record after the
// position (the first one after the open); locate moves to the first record whose key is equal to
// or greater than the given one (a shorter key is zero-filled, a longer one cut). A scan opened
// with the archive-data call is used with the archive-data calls and the other with the other.
//
// Session end (OZREnd, OZRExtCloseServices, OZRLogout) drops the session's locks, scans and
// remembered passes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "korva/ozr.h"
#include "record_store.h"

namespace ozr {

struct Model;

// A record of a company's archive.
using RecordRef = std::tuple<int32_t, uint32_t, int32_t>;  // company, archive, record id

struct Scan {
  int32_t company = 0;
  uint32_t archive = 0;
  int32_t key_number = 0;
  bool archive_data = false;           // opened with OZRScanArchOpen
  std::optional<IndexEntry> position;  // none: before the first record
};

// What a first pass of OZRUpdateArch checked and remembered.
struct PendingUpdate {
  int32_t company = 0;
  uint32_t archive = 0;
  int32_t record_id = 0;
  Bytes data;
};

// What a first pass of OZRAddMasterDetailEx checked and remembered.
struct PendingDocument {
  int32_t company = 0;
  uint32_t archive = 0;
  int32_t option = 0;
  int32_t count = 0;
  Bytes master;
  Bytes details;
};

struct RecordSession {
  std::map<RecordRef, int32_t> locks;  // this session's locks, with their counts
  std::set<RecordRef> foreign_locks;   // records another session holds
  std::map<int32_t, Scan> scans;       // by handle
  int32_t next_scan = 1;
  std::optional<PendingUpdate> pending_update;
  std::optional<PendingDocument> pending_document;
  std::map<std::pair<std::string, int32_t>, int32_t> pass_answers;  // (function, mode) -> answer
  int32_t next_document = 0;      // 0: one more than the highest number of the master archive
  std::set<RecordRef> confirmed;  // company, master archive, document number
};

// REQUIRES: model.lock held (every function below).

// Drops the session's locks, scans and remembered passes.
void EndRecordSession(Model& model);

OzrLong LockRecord(Model& model, OzrLong archive, OzrLong record_id);
OzrLong UnlockRecord(Model& model, OzrLong archive, OzrLong record_id);
OzrLong PutRecord(Model& model, OzrLong archive, OzrLong record_id, const void* data,
                  OzrLong length);
OzrLong UpdateRecord(Model& model, OzrLong archive, OzrLong zero, const void* data, OzrLong length,
                     OzrLong record_id, OzrLong mode);
OzrLong AddDocument(Model& model, OzrLong archive, OzrLong option, const void* master,
                    OzrLong master_length, const void* detail, OzrLong detail_length, OzrLong count,
                    OzrLong mode, OzrLong* internal_number);
OzrLong DeleteRecord(Model& model, OzrLong archive, OzrLong record_id);
OzrLong ConfirmDocument(Model& model, OzrLong archive, OzrLong document_number);

// A scan handle (1 or more), or 0 when the scan cannot be opened (the library is not started, no
// user or company, an archive or key number the company's archives do not have).
OzrLong OpenScan(Model& model, OzrLong archive, OzrLong key_number, bool archive_data);
OzrLong NextScanRecord(Model& model, OzrLong archive, OzrLong scan, void* data, OzrLong length,
                       bool archive_data);
OzrLong LocateScan(Model& model, OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                   void* data, OzrLong length, bool archive_data);
OzrLong CloseScan(Model& model, OzrLong scan);

// The lock state of record `record_id` of `archive` in the selected company, for a change of it:
// OZR_STANDIN_OK when the change may go ahead, OZR_STANDIN_LOCKED when another session holds the
// record, OZR_STANDIN_NOT_LOCKED when `need_own_lock` and this session holds no lock on it.
OzrLong LockStateForChange(const Model& model, OzrLong archive, OzrLong record_id,
                           bool need_own_lock);

// The number field of `layout`: the first key segment, keys in order, that is a 4-byte integer;
// nullopt when there is none.
std::optional<SegmentDef> NumberFieldOf(const ArchiveLayout& layout);

}  // namespace ozr
