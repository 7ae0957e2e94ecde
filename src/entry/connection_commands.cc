// The commands that do not touch records: the version, the three address conversions, log-in,
// log-out and the server list.
#include "connection/address.h"
#include "connection/connection.h"
#include "entry/commands.h"
#include "entry/host.h"
#include "entry/host_arrays.h"
#include "entry/marshal.h"

namespace korva {
namespace {

// A command's own buffer for a text parameter (at most 255 characters are used).
constexpr int32_t kTextBufferSize = 256;

// CmdListServers: the names area and the most servers it fills into the arrays.
constexpr int32_t kListedServersMax = 16;
// Bytes from one name to the next in the names area: server 3's name starts at byte 512.
constexpr int32_t kServerNameStride = 256;

// Reads text parameter n into `buffer` of kTextBufferSize bytes.
void ReadTextInto(const HostParameters& params, int32_t n, char* buffer) {
  ReadTextParameterInto(params, n, buffer, kTextBufferSize);
}

}  // namespace

void CmdGetVersion(const HostParameters& params) {
  WriteResult(params, kPluginVersion);
}

void CmdAddressFromBytes(const HostParameters& params) {
  int32_t parts[4];
  // Parts 0 to 3 come from parameters 2 to 5. The mask wraps values instead of rejecting them: 256
  // becomes 0 and -1 becomes 255.
  for (int32_t i = 0; i < 4; ++i) parts[i] = ReadLongParameter(params, 2 + i) & 0xff;
  int32_t address = 0;
  MakeAddress(parts[0], parts[1], parts[2], parts[3], &address);
  WriteLongParameter(params, 1, address);
}

void CmdAddressFromText(const HostParameters& params) {
  char _ipstr[kTextBufferSize];
  ReadTextInto(params, 1, _ipstr);
  int32_t address = 0;
  int32_t status = ParseAddress(_ipstr, &address);
  // Written before the status and without testing it, so the caller's variable is overwritten even
  // when the text is refused. The address starts at 0, which is what the caller gets if the parse
  // stores nothing.
  WriteLongParameter(params, 2, address);
  WriteResult(params, status);
}

void CmdAddressToText(const HostParameters& params) {
  int32_t address = ReadLongParameter(params, 1);
  char _ipstr[kAddressTextSize];
  FormatAddress(address, _ipstr);
  KorvaUnichar wide[kTextBufferSize];
  NarrowToUnicode(_ipstr, wide, kTextBufferSize);
  ReplaceHostText(ReadTextParameter(params, 2), wide);
}

void CmdLogout(const HostParameters& params) {
  // Starts at 0, so the result is defined even if the call stores no status.
  int32_t status = 0;
  LogoutUser(&status);
  WriteResult(params, status);
}

void CmdLogin(const HostParameters& params) {
  char _nomeutente[kTextBufferSize];
  char _password[kTextBufferSize];
  ReadTextInto(params, 1, _nomeutente);
  ReadTextInto(params, 2, _password);
  int32_t first = ReadLongParameter(params, 3);
  int32_t address = ReadLongParameter(params, 4);
  int32_t port = ReadLongParameter(params, 5);
  int32_t status = 0;
  LoginUser(&status, _nomeutente, _password, first, address, port);
  WriteResult(params, status);
}

void CmdListServers(const HostParameters& params) {
  KorvaArray nome;
  KorvaArray protocollo;
  KorvaArray indirizzo;
  KorvaArray porta;
  ReadArrayParameter(params, 1, &nome);
  ReadArrayParameter(params, 2, &protocollo);
  ReadArrayParameter(params, 3, &indirizzo);
  ReadArrayParameter(params, 4, &porta);

  char names[kListedServersMax][kServerNameStride];
  int32_t protocol[kListedServersMax];
  int32_t add[kListedServersMax];
  int32_t port[kListedServersMax];
  int32_t n = 0;
  // The last argument limits how many records fit the local arrays, while n may come back larger
  // than that limit.
  ListServerRecords(&n, &names[0][0], kServerNameStride, protocol, add, port, kListedServersMax);

  // With n zero or negative nothing is resized or filled, and the arrays go back as they were
  // read.
  if (n > 0) {
    ResizeHostArray(&nome, n);
    ResizeHostArray(&protocollo, n);
    ResizeHostArray(&indirizzo, n);
    ResizeHostArray(&porta, n);
    // Host elements are filled from 1, the local arrays from 0. The second bound keeps the reads
    // inside the local arrays: with n = 20 the host arrays get 20 elements, 1 to 16 are filled
    // from local indexes 0 to 15, and 17 to 20 are not written here.
    for (int32_t i = 1; i <= n && i <= kListedServersMax; ++i) {
      SetTextElement(&nome, i, names[i - 1], kServerNameStride);
      WriteLongElement(&protocollo, i, protocol[i - 1]);
      WriteLongElement(&indirizzo, i, add[i - 1]);
      WriteLongElement(&porta, i, port[i - 1]);
    }
  }

  // The resizing and filling went through the local KorvaArray variables, so each one is handed
  // back to its parameter.
  WriteArrayParameter(params, 1, nome, false);
  WriteArrayParameter(params, 2, protocollo, false);
  WriteArrayParameter(params, 3, indirizzo, false);
  WriteArrayParameter(params, 4, porta, false);
  // The unclamped n: a result above 16 tells the caller that some servers were not filled in.
  WriteResult(params, n);
}

}  // namespace korva
