// Record writing and master/detail documents: the two operations that send records to the
// server. Both check the buffers they are given against the dictionary's record lengths before
// anything is sent. (The master/detail pairs and the acceptance of two-pass statuses:
// records/master_detail.h.)
//
// Client-library calls (include/korva/ozr.h):
//
//   CALL                        ARGUMENTS                                         RELIED ON
//   OZRClientSetCurrentAzienda  company                                           >= 1: selected
//   OZRLock                     archive, record id                                negative: refused
//   OZRPutRecordFromRecID       archive, record id, data, data length             status
//   OZRUpdateArch               archive, 0, data, data length, record id, mode    status; mode -1,
//                                                                                 then 0
//   OZRUnlock                   archive, record id                                not used
//   OZRAddMasterDetailEx        archive, option, master data, master length,      status; the
//                               detail data, detail length, count, mode, -1,      second pass
//                               internal number out (none on the first pass)      writes the number
//
// The data sent is always the record length of the archive's dictionary entry, taken from the
// buffer right after its 36-byte header; the data length word of a header is never used to size
// what is sent (the buffer length was checked against the dictionary first).
#pragma once

#include <cstdint>

namespace korva {

// Writes the RecordBuffer `record` of `length` bytes (as received) back over its record, under a
// server lock:
//  1. the header check (-2 or the negative state);
//  2. the company is selected (refused: -22);
//  3. OZRLock (archive, record id of the header): refused gives -26 and nothing else is called;
//  4. the archive's dictionary entry is fetched (its negative status becomes the result);
//  5. `length` other than the record length + 36: -14;
//  6. a master document archive (IsMasterDocumentArchive) is written with OZRPutRecordFromRecID,
//     whose status is the result; any other archive with OZRUpdateArch mode -1 and, when that is
//     accepted (acceptStatus), mode 0; when both are accepted the result is 0, otherwise the
//     status of the pass that was not;
//  7. the entry is released, and OZRUnlock is called whenever the lock was taken (its answer is
//     not used).
// *status = 0 or the non-negative status of OZRPutRecordFromRecID on success.
// REQUIRES: record holds kRecordBufferCapacity readable bytes.
void writeRecord(int32_t* status, int32_t company, const uint8_t* record, int32_t length);

// Adds a master/detail document: the master RecordBuffer `master` of `master_length` bytes and
// `count` detail RecordBuffers of `detail_length` bytes each, laid end to end in `details`.
//  1. the archive code text is parsed (invalid: -5);
//  2. the master's header check (-2 or the negative state);
//  3. the parsed code differs from the master header's archive: -23;
//  4. the company is selected (refused: -22);
//  5. count below 0: -2; count greater than detail_length: -25;
//  6. the first detail buffer's header check (-2 or the negative state) -- only the first
//     detail's header is examined;
//  7. the master archive has no detail archive (DetailArchiveOf), or the first detail buffer is
//     of another archive: -24;
//  8. the master archive's entry is fetched (its status) and master_length must be its record
//     length + 36 (else -14); then the detail archive's entry, and detail_length must be its
//     record length + 36 (else -14);
//  9. the detail data is built: count x detail record length bytes, the data part of detail
//     buffer i (which starts at i x detail_length) at i x detail record length; no memory for it
//     gives kStatusNoDetailMemory (-1);
// 10. OZRAddMasterDetailEx mode -1 without internal number, then, when accepted, mode 0 with the
//     internal number set to 0 before the call. When both are accepted the status is the internal
//     number when it is above 0, else 0; a pass that is not accepted gives its status.
// Both entries are released exactly once and the detail data freed on every path.
// `option` is passed to the server unchanged.
// REQUIRES: master holds master_length readable bytes and at least 36; details holds
// count x detail_length readable bytes and at least 36 (the first detail's header is read
// whenever step 6 is reached, also for a count of 0); the text is zero-terminated.
void addMasterDetail(int32_t* status, int32_t company, const char* archive_text, int32_t option,
                     const uint8_t* master, int32_t master_length, const uint8_t* details,
                     int32_t detail_length, int32_t count);

}  // namespace korva
