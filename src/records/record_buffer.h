// The record image that the host holds: a RecordBuffer is a 36-byte RecordHeader followed by the
// archive record's data bytes exactly as the server stores them. Its total length is the data
// length + 36. The host keeps it as hexadecimal text between calls; the plug-in keeps none.
//
// RecordHeader (every field a little-endian 32-bit word):
//
//   OFFSET  TYPE  FIELD           MEANING
//   0       u32   magic           0x664D6578, the four-character constant 'fMex' (78 65 4D 66)
//   4       i32   state           737 when the buffer holds a valid record image; 0 while not
//   8       i32   company         the company selected by the read; 0 in buffers built otherwise
//   12      u32   archive         archive code
//   16      i32   record id       the server's record identifier: set by the read, 0 for a new
//                                 record, 1 for the system record; a scan buffer holds the key
//                                 kind of its scan key here instead
//   20      u32   detail archive  0 in every buffer this system builds
//   24      u32   data length     the archive's record length from its field table (942 for the
//                                 system record)
//   28      i32   key length      scan buffers: the length of the scan key; 0 otherwise
//   32      u32   scan handle     scan buffers: the client library's scan handle; 0 = none
//   36      ...   data            data length bytes of record data
//
// Lifecycle: a buffer is built by a read or an empty-record build (or a scan open), travels to the
// host as text and comes back unchanged. The state is 737 only in a buffer an operation
// completed; a failed read leaves magic 'fMex' and state 0, so every later operation on it fails
// the header check.
#pragma once

#include <cstdint>

namespace korva {

constexpr uint32_t kRecordMagic = 0x664D6578;  // 'fMex'
constexpr int32_t kRecordStateValid = 737;
constexpr int32_t kRecordHeaderSize = 36;
// The area the command layer provides for one RecordBuffer; every record fits, since a data
// length is a 16-bit value.
constexpr int32_t kRecordBufferCapacity = 102400;

constexpr int32_t kRecordMagicOffset = 0;
constexpr int32_t kRecordStateOffset = 4;
constexpr int32_t kRecordCompanyOffset = 8;
constexpr int32_t kRecordArchiveOffset = 12;
constexpr int32_t kRecordIdOffset = 16;
constexpr int32_t kRecordDetailArchiveOffset = 20;
constexpr int32_t kRecordDataLengthOffset = 24;
constexpr int32_t kRecordKeyLengthOffset = 28;
constexpr int32_t kRecordScanHandleOffset = 32;

// The header as the operations keep it (their local copy, `prec`).
struct RecordHeader {
  uint32_t magic;
  int32_t state;
  int32_t company;
  uint32_t archive;
  int32_t record_id;
  uint32_t detail_archive;
  uint32_t data_length;
  int32_t key_length;
  uint32_t scan_handle;
};

// A header with every field zero but magic 'fMex' (state 0): what an operation starts from.
RecordHeader NewRecordHeader();

// Reads the 36 header bytes at `record`. REQUIRES: record holds 36 readable bytes.
RecordHeader LoadRecordHeader(const uint8_t* record);
// Writes `header` as the 36 header bytes at `record`. REQUIRES: 36 writable bytes.
void StoreRecordHeader(uint8_t* record, const RecordHeader& header);

// The header check: 0 when magic is 'fMex' and state is 737; otherwise the state when it is
// negative, else kStatusBadRecord (-2).
int32_t CheckRecordHeader(const RecordHeader& header);

// The data area of a RecordBuffer.
inline uint8_t* RecordData(uint8_t* record) {
  return record + kRecordHeaderSize;
}
inline const uint8_t* RecordData(const uint8_t* record) {
  return record + kRecordHeaderSize;
}

}  // namespace korva
