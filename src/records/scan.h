// Scans: walking the records of an archive in the order of one of its keys. The client library
// keeps the scan on the server side and hands out a scan handle; everything else a scan needs
// travels in the RecordBuffer the host holds between calls.
//
// A scan buffer's header fields mean (record_buffer.h has the layout):
//
//   FIELD        IN A SCAN BUFFER
//   state        0 after the open; 737 once a record has been fetched
//   company      0
//   archive      the scanned archive
//   record id    the key kind of the scan key (3 numeric, 5 date, other = text), not a record id
//   data length  the archive's record length
//   key length   the scan key's length from the dictionary
//   scan handle  the client library's handle; 0 = none
//   data         the current record (zero bytes after the open)
//
// Because the record id word holds the key kind, a scan buffer carries no record id: to lock,
// write or delete a record found by a scan, read it by key first (readRecordByKey) and use that
// buffer.
//
// For archive 'DBRN' a scan on key 3 takes its key description (kind and length) from key 4,
// while the scan itself is opened on key 3.
//
// Client-library calls; the archive-data group ('DBMG', 'DBCF', 'DBSK', 'DBAG') uses the second
// call of each pair:
//
//   CALL                               ARGUMENTS                              RELIED ON
//   OZRClientSetCurrentAzienda         company (open only)                    >= 1: selected
//   OZRScanOpen / OZRScanArchOpen      archive, key number                    a handle; 0: none
//   OZRScanNext / OZRScanArchNext      archive, handle, data, data length     >= 0: a record
//   OZRScanLocate / OZRScanArchLocate  archive, handle, key, key length,      >= 0: positioned,
//                                      data, data length                      record fetched
//   OZRScanClose                       handle                                 status
//
// Lifecycle: opened (state 0, handle set, data zero) -> positioned (state 737 after a successful
// next or locate) -> closed by closeScan. A scan the host never closes stays open in the client
// library. The operations on an open scan check neither magic nor state and select no company:
// they rely on the handle alone.
#pragma once

#include <cstdint>

namespace korva {

// What nextScanRecord and locateScan answer when a record was fetched.
constexpr int32_t kScanRecordFetched = 1;

// Opens a scan of `archive_text` for company `company` on key `key_number` into `record`:
//  1. *length = 36; the header is started (magic 'fMex', state 0, all else 0);
//  2. key number below 1: -19; archive code text invalid: -5; company not selected: -22;
//  3. the dictionary entry is fetched (its negative status); data length = its record length;
//  4. the key description (for 'DBRN' key 3: key 4's) gives the header's key length and, in the
//     record id word, the key kind; no description: -9; longer than 130 bytes: -8;
//  5. the scan is opened on `key_number`; the handle goes to the header; handle 0: -16;
//  6. on success the data area is zeroed, *length = data length + 36 and *status = 0.
// The header is written in every case once step 1 is done.
// REQUIRES: record holds kRecordBufferCapacity bytes; the text is zero-terminated.
// Like every operation that returns a record length (reading.h), the scan operations write
// nothing at or past the *length they return.
void openScan(int32_t* status, int32_t company, const char* archive_text, int32_t key_number,
              uint8_t* record, int32_t* length);

// Fetches the next record of the scan in `record` into its data area. *status is
// kScanRecordFetched (1), and the state becomes 737; or the library's negative status, the state
// left as it was and the data area as the library left it. *length = data length + 36 once the
// library was called. A buffer without a scan handle gives -16 with *length = 36. A header whose
// data length does not fit the buffer (more than kRecordBufferCapacity - 36) is no record image:
// -2, with *length = 36 and nothing called.
// REQUIRES: record holds kRecordBufferCapacity bytes.
void nextScanRecord(int32_t* status, uint8_t* record, int32_t* length);

// Positions the scan in `record` on the first record whose key is equal to or greater than the
// key built from `key_text` (the header's key kind and length; keys.h, scan locate) and fetches
// it. *status is kScanRecordFetched (1) with state 737, or the library's negative status with the
// state as it was. *length = data length + 36 once the library was called, else left untouched.
// No scan handle: -16. A header data length that does not fit the buffer: -2; a header key length
// outside 0 ... 130: -8 (nothing is called).
// REQUIRES: record holds kRecordBufferCapacity bytes; key_text zero-terminated.
void locateScan(int32_t* status, const char* key_text, uint8_t* record, int32_t* length);

// Closes the scan in `record`: the status of OZRScanClose (handle); -16 when there is no handle.
// The buffer is not changed (the host discards it).
// REQUIRES: record holds 36 readable bytes.
void closeScan(int32_t* status, const uint8_t* record);

}  // namespace korva
