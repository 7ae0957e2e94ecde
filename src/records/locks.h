// Locks, deletion and confirmation: deleting a record found by its primary key, locking and
// unlocking the record of a RecordBuffer on the server, and confirming a document. Each selects
// the company first and then makes one or two client-library calls.
//
//   CALL                        ARGUMENTS                                    RELIED ON
//   OZRClientSetCurrentAzienda  company                                      >= 1: selected
//   OZRKey2RecID                archive, key number 1, key, key length       record id; 0 none
//   OZRDeleteArc                archive, record id                           status
//   OZRLock                     archive, record id                           negative: not locked
//   OZRUnlock                   archive, record id                           not used
//   OZRConfirmDOC               archive, document number                     status
//
// The lock operations take the archive and the record id from the buffer's header and the company
// from the caller (the header's company is not used). A lock taken here stays on the server until
// unlockRecord is called with a buffer of the same archive and record id; writeRecord takes and
// releases a lock of its own around the write.
#pragma once

#include <cstdint>

namespace korva {

// Deletes the record of `archive_text` whose primary key (key 1) has the text `key_text`:
//  1. archive code text invalid: -5; company not selected: -22;
//  2. the dictionary entry is fetched (its negative status); archive 'CMMN': -37;
//  3. key 1 without description, or longer than 130 bytes: -8;
//  4. the key is built (keys.h, delete: a numeric key as 2 bytes or as a 4-byte value, any other
//     kind, dates included, as an upper-cased, space-padded text) and looked up with
//     OZRKey2RecID; no record: -11 and no delete is called; a negative answer of the lookup is
//     the status, and no delete is called either; otherwise *status is the status of
//     OZRDeleteArc.
// REQUIRES: texts zero-terminated.
void deleteRecordByKey(int32_t* status, int32_t company, const char* archive_text,
                       const char* key_text);

// Locks the record of the RecordBuffer `record`: the header check (-2 or the negative state,
// nothing called), the company (-22), then OZRLock: a negative answer gives -26, any other is the
// status.
// REQUIRES: record holds 36 readable bytes.
void lockRecord(int32_t* status, int32_t company, const uint8_t* record);

// Unlocks the record of the RecordBuffer `record`: the header check (-2 or the negative state),
// the company (-22), then OZRUnlock; *status = 0 whatever the library answers.
// REQUIRES: record holds 36 readable bytes.
void unlockRecord(int32_t* status, int32_t company, const uint8_t* record);

// Confirms document `document_number` of `archive_text`: archive code text invalid: -5; company
// not selected: -22; otherwise the status of OZRConfirmDOC.
// REQUIRES: archive_text zero-terminated.
void confirmDocument(int32_t* status, int32_t company, const char* archive_text,
                     int32_t document_number);

}  // namespace korva
