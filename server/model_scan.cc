// Scans (record_ops.h).
#include <algorithm>
#include <cstring>
#include <optional>

#include "model.h"
#include "ozr_control.h"
#include "record_ops.h"

namespace ozr {

namespace {

// The open scan `handle` used as `archive` with the calls of `archive_data`, and the store it
// walks: OZR_STANDIN_OK, or the refusal.
OzrLong FindScan(Model& m, OzrLong archive, OzrLong handle, bool archive_data, Scan** scan,
                 RecordStore** store) {
  // An unknown handle, a wrong archive and the wrong family of calls all give the same answer,
  // before the session is looked at.
  auto found = m.records.scans.find(handle);
  if (found == m.records.scans.end()) return OZR_STANDIN_NO_SCAN;
  Scan& s = found->second;
  if (s.archive != static_cast<uint32_t>(archive) || s.archive_data != archive_data) {
    return OZR_STANDIN_NO_SCAN;
  }
  if (!m.session.started) return OZR_STANDIN_NOT_STARTED;
  // The company is the one the scan was opened in, so selecting another company does not redirect
  // an open scan.
  auto company = m.companies.find(s.company);
  if (company == m.companies.end()) return OZR_STANDIN_NO_COMPANY;
  auto archive_store = company->second.archives.find(s.archive);
  if (archive_store == company->second.archives.end()) return OZR_STANDIN_NO_ARCHIVE;
  *scan = &s;
  *store = &archive_store->second;
  return OZR_STANDIN_OK;
}

// Hands out the record of `entry`: copies at most `length` bytes of it into `data` and moves the
// scan there.
OzrLong HandOut(Scan* scan, const RecordStore& store, const IndexEntry& entry, void* data,
                OzrLong length) {
  // The index entry carries only the way to the record; when the record is not there, the scan
  // keeps its old position.
  const std::optional<StoredRecord> record = store.Find(entry.record_id);
  if (!record) return OZR_STANDIN_NO_RECORD;
  // A short buffer gets a cut record and still OK: with 100 bytes stored and length 40, 40 are
  // copied. Length 0 copies nothing but moves the scan.
  const size_t n = std::min(record->data.size(), static_cast<size_t>(length));
  if (n > 0) std::memcpy(data, record->data.data(), n);
  scan->position = entry;
  return OZR_STANDIN_OK;
}

}  // namespace

// The answer is a handle, not a status: 0 stands for every refusal, whatever its reason.
OzrLong OpenScan(Model& m, OzrLong archive, OzrLong key_number, bool archive_data) {
  RecordStore* store = nullptr;
  if (SelectedStore(m, archive, &store) != OZR_STANDIN_OK) return 0;
  // Key numbers start at 1, so a layout with 3 keys takes 1 to 3.
  if (key_number < 1 || static_cast<size_t>(key_number) > store->layout().keys.size()) return 0;
  // Handles are counted upwards and not reused when a scan closes.
  const OzrLong handle = m.records.next_scan++;
  m.records.scans[handle] =
      Scan{m.session.company, static_cast<uint32_t>(archive), key_number, archive_data, {}};
  return handle;
}

OzrLong NextScanRecord(Model& m, OzrLong archive, OzrLong handle, void* data, OzrLong length,
                       bool archive_data) {
  Scan* scan = nullptr;
  RecordStore* store = nullptr;
  const OzrLong found = FindScan(m, archive, handle, archive_data, &scan, &store);
  if (found != OZR_STANDIN_OK) return found;
  if (data == nullptr || length < 0) return OZR_STANDIN_BAD_ARGUMENT;
  // A fresh scan has no position and starts at the first entry of its key. Reaching the end leaves
  // the position alone, so a further call looks again after the last record handed out.
  const std::optional<IndexEntry> next = scan->position
                                             ? store->After(scan->key_number, *scan->position)
                                             : store->First(scan->key_number);
  if (!next) return OZR_STANDIN_END_OF_SCAN;
  return HandOut(scan, *store, *next, data, length);
}

OzrLong LocateScan(Model& m, OzrLong archive, OzrLong handle, const void* key, OzrLong key_length,
                   void* data, OzrLong length, bool archive_data) {
  Scan* scan = nullptr;
  RecordStore* store = nullptr;
  const OzrLong found = FindScan(m, archive, handle, archive_data, &scan, &store);
  if (found != OZR_STANDIN_OK) return found;
  if (key == nullptr || key_length < 0 || data == nullptr || length < 0) {
    return OZR_STANDIN_BAD_ARGUMENT;
  }
  // Does not depend on the current position. A hit becomes the new position, from which
  // NextScanRecord goes on; a miss leaves the old one.
  const std::optional<IndexEntry> at =
      store->LowerBound(scan->key_number, static_cast<const uint8_t*>(key), key_length);
  if (!at) return OZR_STANDIN_END_OF_SCAN;
  return HandOut(scan, *store, *at, data, length);
}

// Needs neither the archive nor an open session; a second close of the same handle answers
// NO_SCAN.
OzrLong CloseScan(Model& m, OzrLong handle) {
  return m.records.scans.erase(handle) == 0 ? OZR_STANDIN_NO_SCAN : OZR_STANDIN_OK;
}

}  // namespace ozr
