// Record reading: the two operations that create a RecordBuffer (record_buffer.h): reading a
// record by key from the server, and building an empty record for an archive.
//
// Arguments shared by the record operations: company and key number are 32-bit signed integers;
// archive code and key texts are zero-terminated 8-bit texts; a RecordBuffer argument is a byte
// area that can hold kRecordBufferCapacity bytes; lengths are byte counts; every operation writes
// its status through its first argument. The selected company is process-wide state of the client
// library, so every operation that talks to the server selects it again first. An operation that
// returns a record length through `length` writes nothing at or past that many bytes of `record`
// (the client library fills no more data than the length it is given), so that a caller may know
// what the bytes past it still hold.
//
// Client-library calls of readRecordByKey (include/korva/ozr.h):
//
//   CALL                        ARGUMENTS                                   RELIED ON
//   OZRClientSetCurrentAzienda  company                                     >= 1: selected
//   OZRGetRecordFromRecID       'SYST', 1, data, 942                        negative: error
//   OZRKeyLocateRecSpec         archive, key number, key, 10, 8-byte spec   record id, 0 none
//   OZRGetArchFromRecID         archive, record id, data, data length       negative: error
//   OZRGetArchDataFromKey       archive, key number, key, key length, data, data length, record
//                               id out (the archive-data group)             negative: error
//   OZRGetRecDataFromKey        the same (every other archive)              the same
#pragma once

#include <cstdint>

namespace korva {

// Reads the record of `archive_text` whose key number `key_number` has the key text `key_text`
// into the RecordBuffer `record` for company `company`.
//  1. The header is started (magic 'fMex', state 0, all else 0); the archive code is parsed
//     (invalid: -5); the company is selected (refused: -22) and stored in the header.
//  2. The system archive 'SYST' ignores the key: its record (record id 1, 942 bytes) is read by
//     record id; *length = 978.
//  3. Otherwise the archive's dictionary entry is fetched (its negative status passed through);
//     'CMMN' is refused with -37; the data length is the field table's record length; the key
//     description is taken (no description, or longer than 130 bytes: -8) and the key built
//     (keys.h, read by key). A 10-byte numeric key is found by the record-spec locate
//     and, when a record has it, read by record id (no record: status 0, record id 0); any other
//     key is read with its data call (archive-data group or not).
//  4. The archive is stored in the header; a status of 0 or more makes the state 737.
// *status is the client library's status (0 or more: success) or the code above; *length is set
// to data length + 36 once the server was asked for the data, whatever it answered, and left
// untouched when the operation stopped before. The header is always written, so a failed read
// leaves a buffer that fails every later header check; the data area keeps what the caller passed
// where the server wrote nothing.
// REQUIRES: record holds kRecordBufferCapacity bytes; the texts are zero-terminated.
void readRecordByKey(int32_t* status, int32_t company, const char* archive_text, int32_t key_number,
                     const char* key_text, uint8_t* record, int32_t* length);

// Builds an empty record of `archive_text` in `record`: header with magic 'fMex', record id 0,
// company 0, the archive and the data length of its field table, state 737; the data filled with
// every field's empty value (initRecordFields). No company is selected and the server is not
// called. *status = 0 and *length = data length + 36 on success; otherwise *status is -5 (archive
// code text invalid) or the dictionary's negative status, the header is written with state 0 and
// *length is untouched.
// REQUIRES: as readRecordByKey.
void newRecord(int32_t* status, const char* archive_text, uint8_t* record, int32_t* length);

}  // namespace korva
