// The client library's exported functions (include/korva/ozr.h): each answered by the embedded
// stand-in of this process (local_calls.h) or sent to an ozr-server (remote_calls.h), as
// remote::Dispatch decides.
#include "call_frame.h"
#include "korva/ozr.h"
#include "local_calls.h"
#include "remote_calls.h"

using namespace ozr;
using ozr::remote::Dispatch;
using ozr::remote::In;
using ozr::remote::L;
using ozr::remote::Out;

// Gives each exported function the same shape: name the call by its CallId, describe its arguments
// in parameter order, and pass a lambda that runs the local version. Dispatch picks the way and
// its answer is returned unchanged. Numbers are wrapped with L, const buffers with In and buffers
// to be filled with Out, each buffer with its extent. No argument is checked here. The lambdas
// capture by reference, so they are good only until the function returns.
OzrLong OZRExtOpenServices(OzrLong zero) {
  return Dispatch(CallId::kExtOpenServices, {L(zero)},
                  [&] { return local::OZRExtOpenServices(zero); });
}

OzrLong OZRExtCloseServices(void) {
  return Dispatch(CallId::kExtCloseServices, {}, [&] { return local::OZRExtCloseServices(); });
}

OzrLong OZRInit(OzrLong zero) {
  return Dispatch(CallId::kInit, {L(zero)}, [&] { return local::OZRInit(zero); });
}

// All three arguments are OzrLong, so the compiler would not notice a changed order; the list and
// the local call must agree.
OzrLong OZRStart(OzrLong a, OzrLong b, OzrLong c) {
  return Dispatch(CallId::kStart, {L(a), L(b), L(c)}, [&] { return local::OZRStart(a, b, c); });
}

OzrLong OZREnd(void) {
  return Dispatch(CallId::kEnd, {}, [&] { return local::OZREnd(); });
}

// The room in `records` is worked out from `max`, the sixth argument, so the caller's buffer must
// really hold that many entries.
OzrLong OZRGetServerList(void* records, OzrLong a, OzrLong b, OzrLong c, OzrLong d, OzrLong max,
                         OzrLong e) {
  return Dispatch(CallId::kGetServerList,
                  {Out(records, ServerListExtent(max)), L(a), L(b), L(c), L(d), L(max), L(e)},
                  [&] { return local::OZRGetServerList(records, a, b, c, d, max, e); });
}

OzrLong OZRSetCurrentClientType(OzrLong client_type) {
  return Dispatch(CallId::kSetCurrentClientType, {L(client_type)},
                  [&] { return local::OZRSetCurrentClientType(client_type); });
}

// The caller gives no length: `server` must point to a whole record of the fixed extent.
OzrLong OZRSetServer(const void* server) {
  return Dispatch(CallId::kSetServer, {In(server, kServerRecordExtent)},
                  [&] { return local::OZRSetServer(server); });
}

OzrLong OZRNeedsUserName(void) {
  return Dispatch(CallId::kNeedsUserName, {}, [&] { return local::OZRNeedsUserName(); });
}

// Both texts are described by the fixed extents of their fields, not by a measured string length.
// `record_id` is an output of one OzrLong.
OzrLong OZRAuthenticateUser(const char* user, const char* password, OzrLong* record_id) {
  return Dispatch(
      CallId::kAuthenticateUser,
      {In(user, kUserFieldExtent), In(password, kPasswordFieldExtent), Out(record_id, kLongExtent)},
      [&] { return local::OZRAuthenticateUser(user, password, record_id); });
}

OzrLong OZRLogout(void) {
  return Dispatch(CallId::kLogout, {}, [&] { return local::OZRLogout(); });
}

// Only the number goes along; which companies exist is known to the side that answers.
OzrLong OZRClientSetCurrentAzienda(OzrLong company) {
  return Dispatch(CallId::kClientSetCurrentAzienda, {L(company)},
                  [&] { return local::OZRClientSetCurrentAzienda(company); });
}

// The length is passed twice, as the extent of the key buffer and as an argument of its own, since
// the local function takes it too.
OzrLong OZRKey2RecID(OzrLong archive, OzrLong key_number, const void* key, OzrLong key_length) {
  return Dispatch(CallId::kKey2RecID,
                  {L(archive), L(key_number), In(key, ExtentOf(key_length)), L(key_length)},
                  [&] { return local::OZRKey2RecID(archive, key_number, key, key_length); });
}

// `spec` comes without a length, so the caller must provide the full fixed extent.
OzrLong OZRKeyLocateRecSpec(OzrLong archive, OzrLong key_number, const void* key,
                            OzrLong key_length, void* spec) {
  return Dispatch(
      CallId::kKeyLocateRecSpec,
      {L(archive), L(key_number), In(key, ExtentOf(key_length)), L(key_length),
       Out(spec, kRecordSpecExtent)},
      [&] { return local::OZRKeyLocateRecSpec(archive, key_number, key, key_length, spec); });
}

// Two outputs: `data`, sized by the caller's `length`, and `record_id`, one OzrLong. `key_length`
// and `length` belong to different buffers and must not be swapped.
OzrLong OZRGetRecDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                             OzrLong key_length, void* data, OzrLong length, OzrLong* record_id) {
  return Dispatch(CallId::kGetRecDataFromKey,
                  {L(archive), L(key_number), In(key, ExtentOf(key_length)), L(key_length),
                   Out(data, ExtentOf(length)), L(length), Out(record_id, kLongExtent)},
                  [&] {
                    return local::OZRGetRecDataFromKey(archive, key_number, key, key_length, data,
                                                       length, record_id);
                  });
}

// Same arguments as OZRGetRecDataFromKey; only the CallId and the local function differ, and both
// must be changed together.
OzrLong OZRGetArchDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                              OzrLong key_length, void* data, OzrLong length, OzrLong* record_id) {
  return Dispatch(CallId::kGetArchDataFromKey,
                  {L(archive), L(key_number), In(key, ExtentOf(key_length)), L(key_length),
                   Out(data, ExtentOf(length)), L(length), Out(record_id, kLongExtent)},
                  [&] {
                    return local::OZRGetArchDataFromKey(archive, key_number, key, key_length, data,
                                                        length, record_id);
                  });
}

// The record id is an input passed by value here, where the calls by key return it through a
// pointer.
OzrLong OZRGetRecordFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length) {
  return Dispatch(CallId::kGetRecordFromRecID,
                  {L(archive), L(record_id), Out(data, ExtentOf(length)), L(length)},
                  [&] { return local::OZRGetRecordFromRecID(archive, record_id, data, length); });
}

// Kept apart from OZRGetRecordFromRecID by its own CallId, although the argument lists are the
// same.
OzrLong OZRGetArchFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length) {
  return Dispatch(CallId::kGetArchFromRecID,
                  {L(archive), L(record_id), Out(data, ExtentOf(length)), L(length)},
                  [&] { return local::OZRGetArchFromRecID(archive, record_id, data, length); });
}

// The data travels towards the records, hence In, where the matching read uses Out for the same
// position.
OzrLong OZRPutRecordFromRecID(OzrLong archive, OzrLong record_id, const void* data,
                              OzrLong length) {
  return Dispatch(CallId::kPutRecordFromRecID,
                  {L(archive), L(record_id), In(data, ExtentOf(length)), L(length)},
                  [&] { return local::OZRPutRecordFromRecID(archive, record_id, data, length); });
}

// `record_id` comes after the data here, but second in OZRPutRecordFromRecID. Both places hold an
// OzrLong, so a mix-up would compile.
OzrLong OZRUpdateArch(OzrLong archive, OzrLong zero, const void* data, OzrLong length,
                      OzrLong record_id, OzrLong mode) {
  return Dispatch(
      CallId::kUpdateArch,
      {L(archive), L(zero), In(data, ExtentOf(length)), L(length), L(record_id), L(mode)},
      [&] { return local::OZRUpdateArch(archive, zero, data, length, record_id, mode); });
}

// The detail buffer holds `count` rows of `detail_length` bytes, so its extent needs both values,
// while the master's needs its length alone. `minus_one` is handed on as given, without a check of
// its value.
OzrLong OZRAddMasterDetailEx(OzrLong archive, OzrLong option, const void* master,
                             OzrLong master_length, const void* detail, OzrLong detail_length,
                             OzrLong count, OzrLong mode, OzrLong minus_one,
                             OzrLong* internal_number) {
  return Dispatch(CallId::kAddMasterDetailEx,
                  {L(archive), L(option), In(master, ExtentOf(master_length)), L(master_length),
                   In(detail, DetailExtent(detail_length, count)), L(detail_length), L(count),
                   L(mode), L(minus_one), Out(internal_number, kLongExtent)},
                  [&] {
                    return local::OZRAddMasterDetailEx(archive, option, master, master_length,
                                                       detail, detail_length, count, mode,
                                                       minus_one, internal_number);
                  });
}

OzrLong OZRLock(OzrLong archive, OzrLong record_id) {
  return Dispatch(CallId::kLock, {L(archive), L(record_id)},
                  [&] { return local::OZRLock(archive, record_id); });
}

OzrLong OZRUnlock(OzrLong archive, OzrLong record_id) {
  return Dispatch(CallId::kUnlock, {L(archive), L(record_id)},
                  [&] { return local::OZRUnlock(archive, record_id); });
}

// Takes the same two numbers as OZRLock and OZRUnlock; only the CallId tells the three apart in
// the description of the call.
OzrLong OZRDeleteArc(OzrLong archive, OzrLong record_id) {
  return Dispatch(CallId::kDeleteArc, {L(archive), L(record_id)},
                  [&] { return local::OZRDeleteArc(archive, record_id); });
}

// The second number is a document's, not a record id as in the lock calls.
OzrLong OZRConfirmDOC(OzrLong archive, OzrLong document_number) {
  return Dispatch(CallId::kConfirmDOC, {L(archive), L(document_number)},
                  [&] { return local::OZRConfirmDOC(archive, document_number); });
}

// The answer is returned like a status but is the handle that the later scan calls take as `scan`.
OzrLong OZRScanOpen(OzrLong archive, OzrLong key_number) {
  return Dispatch(CallId::kScanOpen, {L(archive), L(key_number)},
                  [&] { return local::OZRScanOpen(archive, key_number); });
}

OzrLong OZRScanArchOpen(OzrLong archive, OzrLong key_number) {
  return Dispatch(CallId::kScanArchOpen, {L(archive), L(key_number)},
                  [&] { return local::OZRScanArchOpen(archive, key_number); });
}

// `data` is filled up to `length` bytes; the scan's progress is kept with the scan, not in the
// arguments.
OzrLong OZRScanNext(OzrLong archive, OzrLong scan, void* data, OzrLong length) {
  return Dispatch(CallId::kScanNext, {L(archive), L(scan), Out(data, ExtentOf(length)), L(length)},
                  [&] { return local::OZRScanNext(archive, scan, data, length); });
}

OzrLong OZRScanArchNext(OzrLong archive, OzrLong scan, void* data, OzrLong length) {
  return Dispatch(CallId::kScanArchNext,
                  {L(archive), L(scan), Out(data, ExtentOf(length)), L(length)},
                  [&] { return local::OZRScanArchNext(archive, scan, data, length); });
}

// Carries a buffer each way: the key is read and the record found is written to `data`, each with
// its own length.
OzrLong OZRScanLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                      void* data, OzrLong length) {
  return Dispatch(
      CallId::kScanLocate,
      {L(archive), L(scan), In(key, ExtentOf(key_length)), L(key_length),
       Out(data, ExtentOf(length)), L(length)},
      [&] { return local::OZRScanLocate(archive, scan, key, key_length, data, length); });
}

// The archive form of OZRScanLocate, with the same order of arguments; a scan belongs to one
// family of calls, so the two are not interchangeable.
OzrLong OZRScanArchLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                          void* data, OzrLong length) {
  return Dispatch(
      CallId::kScanArchLocate,
      {L(archive), L(scan), In(key, ExtentOf(key_length)), L(key_length),
       Out(data, ExtentOf(length)), L(length)},
      [&] { return local::OZRScanArchLocate(archive, scan, key, key_length, data, length); });
}

// The handle alone names the scan; no archive is needed.
OzrLong OZRScanClose(OzrLong scan) {
  return Dispatch(CallId::kScanClose, {L(scan)}, [&] { return local::OZRScanClose(scan); });
}
