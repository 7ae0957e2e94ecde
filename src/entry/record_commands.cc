// The record commands: each turns its parameters into the arguments of one record operation and
// the operation's results back into parameters (the common shape of a command, entry/marshal.h).
// Records travel through RecordWorkBuffer; a record text parameter is written back only when the
// operation's status is 0 or more.
#include <cstring>

#include "entry/commands.h"
#include "entry/host.h"
#include "entry/host_arrays.h"
#include "entry/marshal.h"
#include "entry/state.h"
#include "platform/platform.h"
#include "records/field_access.h"
#include "records/field_list.h"
#include "records/locks.h"
#include "records/reading.h"
#include "records/record_buffer.h"
#include "records/scan.h"
#include "records/status.h"
#include "records/write.h"

namespace korva {
namespace {

// The commands' own text buffers (a text read into N bytes keeps at most N - 1 characters).
constexpr int32_t kNameBufferSize = 256;   // _nomedb, _keystr, _nomecampo
constexpr int32_t kValueBufferSize = 512;  // _data
// The field list: at most this many paths of this many bytes each.
constexpr int32_t kListedFieldsMax = 256;
constexpr int32_t kFieldNameWidth = 64;
// Where the bytes of RecordWorkBuffer known to be zero begin (its size when nothing is known).
int32_t ZeroFrom() {
  return RecordWorkBufferZeroOf == RecordWorkBuffer ? RecordWorkBufferZeroFrom
                                                    : kRecordWorkBufferSize;
}

void KnowZeroFrom(int32_t offset) {
  RecordWorkBufferZeroOf = RecordWorkBuffer;
  RecordWorkBufferZeroFrom = offset;
}

// Whether the operation that follows a decode may write into RecordWorkBuffer.
enum class Then { kMayWrite, kOnlyReads };

// Decodes record text parameter n into RecordWorkBuffer and returns its length in bytes. The rest
// of the buffer is cleared, so that a record text shorter than its header, or than the data its
// header announces, reads as if padded with zero bytes and never shows what an earlier command
// left in the buffer (a text shorter than the header fails the header check). Only the bytes not
// known to be zero are cleared; an operation that may write leaves nothing known.
int32_t DecodeRecordParameter(const HostParameters& params, int32_t n,
                              Then then = Then::kMayWrite) {
  int32_t recdata_len = kRecordWorkBufferSize;
  ReadRecordParameter(ReadTextParameter(params, n), RecordWorkBuffer, &recdata_len);
  const int32_t dirty = ZeroFrom();
  if (dirty > recdata_len) {
    std::memset(RecordWorkBuffer + recdata_len, 0, static_cast<size_t>(dirty - recdata_len));
  }
  KnowZeroFrom(then == Then::kOnlyReads ? recdata_len : kRecordWorkBufferSize);
  return recdata_len;
}

// After an operation that writes nothing at or past `end` bytes of RecordWorkBuffer (a record
// length it returned, reading.h), the bytes from there on are zero again when they were before:
// the known part grows back to where it was, or to `end`, whichever lies further.
void KnowZeroAfterOperation(int32_t before, int32_t end) {
  KnowZeroFrom(end > before ? (end < kRecordWorkBufferSize ? end : kRecordWorkBufferSize) : before);
}

// Fills the whole of RecordWorkBuffer with zeros (before an operation that produces a record, which
// then leaves nothing known).
void ClearRecordWorkBuffer() {
  std::memset(RecordWorkBuffer, 0, static_cast<size_t>(ZeroFrom()));
  KnowZeroFrom(kRecordWorkBufferSize);
}

// Writes the record of `length` bytes in RecordWorkBuffer back into text parameter n when the
// status is 0 or more.
void ReturnRecord(const HostParameters& params, int32_t n, int32_t status, int32_t length) {
  if (status >= 0) WriteRecordParameter(RecordWorkBuffer, length, ReadTextParameter(params, n));
}

// The detail records of a master/detail document, decoded from the host's array of record texts
// into one block of count x L bytes, L being the length of the first one.
struct DetailBlock {
  uint8_t* scratch;  // kRecordWorkBufferSize bytes, zeroed, each element decoded into it
  uint8_t* block;    // the block handed to the add: its own allocation, or `scratch`
  int32_t length;    // L, det_recdata_len
};

// Decodes the details of `det_records`, each with capacity L: a longer detail text gives its first
// L bytes. Returns 0, or kStatusNoDetailMemory when the scratch area or the block cannot be
// allocated, or kStatusRecordLength when a detail text (element 2 ... count) decodes to fewer than
// L bytes, whose place in the block would otherwise hold what the scratch area kept from the
// detail before, or when the count goes past the array's elements: a missing detail is refused
// before the block is allocated and no element past the first is read, so that a count far beyond
// the array costs neither the block's memory nor a host call per element. With a count of 0 or
// less no block is built: element 1 stays in the scratch area, which is handed over as the block
// (the add then checks its header, or refuses the count). The block is at least one header long
// and zero past the records, so that the first header can always be read.
int32_t DecodeDetails(const KorvaArray& det_records, int32_t count, DetailBlock* out) {
  *out = DetailBlock{nullptr, nullptr, 0};
  out->scratch = static_cast<uint8_t*>(OsAllocClear(kRecordWorkBufferSize));
  if (out->scratch == nullptr) return kStatusNoDetailMemory;
  int32_t det_recdata_len = kRecordWorkBufferSize;
  ReadRecordElement(det_records, 1, out->scratch, &det_recdata_len);
  out->length = det_recdata_len;
  if (count <= 0) {
    out->block = out->scratch;
    return 0;
  }
  if (count > det_records.count) return kStatusRecordLength;
  const uint64_t size = static_cast<uint64_t>(count) * static_cast<uint64_t>(out->length);
  if (size > static_cast<uint64_t>(INT32_MAX)) return kStatusNoDetailMemory;
  const size_t block_size = size < static_cast<uint64_t>(kRecordHeaderSize)
                                ? kRecordHeaderSize
                                : static_cast<size_t>(size);
  out->block = static_cast<uint8_t*>(OsAllocClear(block_size));
  if (out->block == nullptr) return kStatusNoDetailMemory;
  for (int32_t i = 1; i <= count; ++i) {
    int32_t decoded = out->length;
    ReadRecordElement(det_records, i, out->scratch, &decoded);
    if (decoded < out->length) return kStatusRecordLength;
    std::memcpy(out->block + static_cast<size_t>(i - 1) * static_cast<size_t>(out->length),
                out->scratch, static_cast<size_t>(out->length));
  }
  return 0;
}

void ReleaseDetails(DetailBlock* details) {
  if (details->block != details->scratch) OsFree(details->block);
  OsFree(details->scratch);
  *details = DetailBlock{nullptr, nullptr, 0};
}

}  // namespace

void CmdDeleteRecord(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomedb, kNameBufferSize);
  char _keystr[kNameBufferSize];
  ReadTextParameterInto(params, 3, _keystr, kNameBufferSize);
  int32_t status = 0;
  deleteRecordByKey(&status, company, _nomedb, _keystr);
  WriteResult(params, status);
}
void CmdConfirmDocument(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomedb, kNameBufferSize);
  const int32_t document_number = ReadLongParameter(params, 3);
  int32_t status = 0;
  confirmDocument(&status, company, _nomedb, document_number);
  WriteResult(params, status);
}
void CmdWriteMasterDetail(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomedb, kNameBufferSize);
  const int32_t option = ReadLongParameter(params, 3);
  const int32_t count = ReadLongParameter(params, 6);
  KorvaArray det_records;
  ReadArrayParameter(params, 5, &det_records);
  const int32_t master_recdata_len = DecodeRecordParameter(params, 4);

  DetailBlock details;
  int32_t status = DecodeDetails(det_records, count, &details);
  if (status == 0) {
    addMasterDetail(&status, company, _nomedb, option, RecordWorkBuffer, master_recdata_len,
                    details.block, details.length, count);
  }
  ReleaseDetails(&details);
  WriteResult(params, status);
}
void CmdNewRecord(const HostParameters& params) {
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 1, _nomedb, kNameBufferSize);
  ClearRecordWorkBuffer();
  int32_t recdata_len = kRecordWorkBufferSize;
  int32_t status = 0;
  newRecord(&status, _nomedb, RecordWorkBuffer, &recdata_len);
  KnowZeroAfterOperation(0, recdata_len);
  ReturnRecord(params, 2, status, recdata_len);
  WriteResult(params, status);
}
void CmdUnlockRecord(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  DecodeRecordParameter(params, 2);
  int32_t status = 0;
  unlockRecord(&status, company, RecordWorkBuffer);
  WriteResult(params, status);
}
void CmdLockRecord(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  DecodeRecordParameter(params, 2);
  int32_t status = 0;
  lockRecord(&status, company, RecordWorkBuffer);
  WriteResult(params, status);
}
void CmdScanLocate(const HostParameters& params) {
  char _keystr[kNameBufferSize];
  ReadTextParameterInto(params, 2, _keystr, kNameBufferSize);
  int32_t recdata_len = DecodeRecordParameter(params, 1);
  const int32_t decoded = recdata_len;
  int32_t status = 0;
  locateScan(&status, _keystr, RecordWorkBuffer, &recdata_len);
  KnowZeroAfterOperation(decoded, recdata_len);
  ReturnRecord(params, 1, status, recdata_len);
  WriteResult(params, status);
}
void CmdScanNext(const HostParameters& params) {
  int32_t recdata_len = DecodeRecordParameter(params, 1);
  const int32_t decoded = recdata_len;
  int32_t status = 0;
  nextScanRecord(&status, RecordWorkBuffer, &recdata_len);
  KnowZeroAfterOperation(decoded, recdata_len);
  ReturnRecord(params, 1, status, recdata_len);
  WriteResult(params, status);
}
void CmdScanClose(const HostParameters& params) {
  DecodeRecordParameter(params, 1);
  int32_t status = 0;
  closeScan(&status, RecordWorkBuffer);
  WriteResult(params, status);
}
void CmdScanOpen(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomedb, kNameBufferSize);
  const int32_t key_number = ReadLongParameter(params, 3);
  ClearRecordWorkBuffer();
  int32_t recdata_len = kRecordWorkBufferSize;
  int32_t status = 0;
  openScan(&status, company, _nomedb, key_number, RecordWorkBuffer, &recdata_len);
  KnowZeroAfterOperation(0, recdata_len);
  ReturnRecord(params, 4, status, recdata_len);
  WriteResult(params, status);
}
void CmdListFields(const HostParameters& params) {
  DecodeRecordParameter(params, 1);
  KorvaArray xxnomi;
  KorvaArray xxdb_offsets;
  ReadArrayParameter(params, 2, &xxnomi);
  ReadArrayParameter(params, 3, &xxdb_offsets);

  char nomi[kListedFieldsMax][kFieldNameWidth];
  int32_t db_offsets[kListedFieldsMax];
  int32_t status = 0;
  const int32_t count = listFieldPaths(&status, RecordWorkBuffer, &nomi[0][0], kFieldNameWidth,
                                       db_offsets, kListedFieldsMax);
  if (status >= 0 && count > 0) {
    status = count;
    ResizeHostArray(&xxnomi, count);
    ResizeHostArray(&xxdb_offsets, count);
    if (LastHostError() < 0) {
      status = LastHostError();
    } else {
      for (int32_t i = 1; i <= count; ++i) {
        SetTextElement(&xxnomi, i, nomi[i - 1], kFieldNameWidth);
        WriteLongElement(&xxdb_offsets, i, db_offsets[i - 1]);
      }
    }
  }

  WriteArrayParameter(params, 2, xxnomi, false);
  WriteArrayParameter(params, 3, xxdb_offsets, false);
  WriteResult(params, status);
}
void CmdSetFieldValue(const HostParameters& params) {
  char _nomecampo[kNameBufferSize];
  char _data[kValueBufferSize];
  ReadTextParameterInto(params, 2, _nomecampo, kNameBufferSize);
  ReadTextParameterInto(params, 3, _data, kValueBufferSize);
  const int32_t recdata_len = DecodeRecordParameter(params, 1);
  int32_t status = 0;
  int32_t reach = 0;
  putFieldTextUpTo(&status, RecordWorkBuffer, _nomecampo, _data, &reach);
  KnowZeroAfterOperation(recdata_len, reach);
  ReturnRecord(params, 1, status, recdata_len);
  WriteResult(params, status);
}
void CmdGetFieldValue(const HostParameters& params) {
  char _nomecampo[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomecampo, kNameBufferSize);
  DecodeRecordParameter(params, 1, Then::kOnlyReads);  // getFieldText writes nothing into it
  // A failed read returns the empty text.
  char _data[kValueBufferSize];
  _data[0] = '\0';
  int32_t length = kValueBufferSize;
  int32_t status = 0;
  getFieldText(&status, RecordWorkBuffer, _nomecampo, _data, &length);
  // On success the value's first min(length, capacity - 1) bytes were delivered.
  const int32_t delivered =
      status == 0 ? (length < kValueBufferSize - 1 ? length : kValueBufferSize - 1) : 0;
  KorvaUnichar wide[kValueBufferSize];
  // The delivered bytes and the zero byte after them are known to be readable.
  NarrowToUnicodeCounted(_data, delivered + 1, wide, kValueBufferSize);
  ReplaceHostText(ReadTextParameter(params, 3), wide);
  WriteResult(params, status);
}
void CmdWriteRecord(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  const int32_t recdata_len = DecodeRecordParameter(params, 2);
  int32_t status = 0;
  writeRecord(&status, company, RecordWorkBuffer, recdata_len);
  WriteResult(params, status);
}
void CmdReadRecord(const HostParameters& params) {
  const int32_t company = ReadLongParameter(params, 1);
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomedb, kNameBufferSize);
  const int32_t key_number = ReadLongParameter(params, 3);
  char _keystr[kNameBufferSize];
  ReadTextParameterInto(params, 4, _keystr, kNameBufferSize);
  ClearRecordWorkBuffer();
  int32_t recdata_len = kRecordWorkBufferSize;
  int32_t status = 0;
  readRecordByKey(&status, company, _nomedb, key_number, _keystr, RecordWorkBuffer, &recdata_len);
  KnowZeroAfterOperation(0, recdata_len);
  ReturnRecord(params, 5, status, recdata_len);
  WriteResult(params, status);
}

}  // namespace korva
