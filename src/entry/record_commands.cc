// The record commands: each turns its parameters into the arguments of one record operation and
// the operation's results back into parameters (the common shape of a command, entry/marshal.h).
// Records travel through RecordWorkBuffer; a record text parameter is written back only when the
// operation's status is 0 or more.
//
// The commands of writing, master/detail documents, locks, deletion, confirmation and scans are
// not part of this build yet: they answer kStatusCommandNotAvailable and touch nothing else (no
// parameter is read, no record text or array is written).
#include <cstring>

#include "entry/commands.h"
#include "entry/host.h"
#include "entry/host_arrays.h"
#include "entry/marshal.h"
#include "entry/state.h"
#include "records/field_access.h"
#include "records/field_list.h"
#include "records/reading.h"

namespace korva {
namespace {

// The commands' own text buffers (a text read into N bytes keeps at most N - 1 characters).
constexpr int32_t kNameBufferSize = 256;   // _nomedb, _keystr, _nomecampo
constexpr int32_t kValueBufferSize = 512;  // _data
// The field list: at most this many paths of this many bytes each.
constexpr int32_t kListedFieldsMax = 256;
constexpr int32_t kFieldNameWidth = 64;

void NotAvailable(const HostParameters& params) {
  WriteResult(params, kStatusCommandNotAvailable);
}

// Decodes record text parameter n into RecordWorkBuffer and returns its length in bytes. The rest
// of the buffer is cleared, so that a record text shorter than its header, or than the data its
// header announces, reads as if padded with zero bytes and never shows what an earlier command
// left in the buffer (a text shorter than the header fails the header check).
int32_t DecodeRecordParameter(const HostParameters& params, int32_t n) {
  int32_t recdata_len = kRecordWorkBufferSize;
  ReadRecordParameter(ReadTextParameter(params, n), RecordWorkBuffer, &recdata_len);
  std::memset(RecordWorkBuffer + recdata_len, 0,
              static_cast<size_t>(kRecordWorkBufferSize - recdata_len));
  return recdata_len;
}

// Fills the whole of RecordWorkBuffer with zeros (before an operation that produces a record).
void ClearRecordWorkBuffer() {
  std::memset(RecordWorkBuffer, 0, static_cast<size_t>(kRecordWorkBufferSize));
}

// Writes the record of `length` bytes in RecordWorkBuffer back into text parameter n when the
// status is 0 or more.
void ReturnRecord(const HostParameters& params, int32_t n, int32_t status, int32_t length) {
  if (status >= 0) WriteRecordParameter(RecordWorkBuffer, length, ReadTextParameter(params, n));
}

}  // namespace

void CmdDeleteRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdConfirmDocument(const HostParameters& params) {
  NotAvailable(params);
}
void CmdWriteMasterDetail(const HostParameters& params) {
  NotAvailable(params);
}
void CmdNewRecord(const HostParameters& params) {
  char _nomedb[kNameBufferSize];
  ReadTextParameterInto(params, 1, _nomedb, kNameBufferSize);
  ClearRecordWorkBuffer();
  int32_t recdata_len = kRecordWorkBufferSize;
  int32_t status = 0;
  newRecord(&status, _nomedb, RecordWorkBuffer, &recdata_len);
  ReturnRecord(params, 2, status, recdata_len);
  WriteResult(params, status);
}
void CmdUnlockRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdLockRecord(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanLocate(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanNext(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanClose(const HostParameters& params) {
  NotAvailable(params);
}
void CmdScanOpen(const HostParameters& params) {
  NotAvailable(params);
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
  putFieldText(&status, RecordWorkBuffer, _nomecampo, _data);
  ReturnRecord(params, 1, status, recdata_len);
  WriteResult(params, status);
}
void CmdGetFieldValue(const HostParameters& params) {
  char _nomecampo[kNameBufferSize];
  ReadTextParameterInto(params, 2, _nomecampo, kNameBufferSize);
  DecodeRecordParameter(params, 1);
  // A failed read returns the empty text.
  char _data[kValueBufferSize];
  _data[0] = '\0';
  int32_t length = kValueBufferSize;
  int32_t status = 0;
  getFieldText(&status, RecordWorkBuffer, _nomecampo, _data, &length);
  KorvaUnichar wide[kValueBufferSize];
  NarrowToUnicode(_data, wide, kValueBufferSize);
  ReplaceHostText(ReadTextParameter(params, 3), wide);
  WriteResult(params, status);
}
void CmdWriteRecord(const HostParameters& params) {
  NotAvailable(params);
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
  ReturnRecord(params, 5, status, recdata_len);
  WriteResult(params, status);
}

}  // namespace korva
