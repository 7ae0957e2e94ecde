// The client library's functions answered from the model of this process: the embedded stand-in.
// The exported functions (ozr_api.cc) call these unless the calls go to a served server
// (remote_calls.h), and ozr-server calls them for every session it serves (served_calls.h). Each
// behaves as its namesake in include/korva/ozr.h, and none of them throws.
#pragma once

#include <string>

#include "korva/ozr.h"

namespace ozr::local {

OzrLong OZRExtOpenServices(OzrLong zero);
OzrLong OZRExtCloseServices(void);
OzrLong OZRInit(OzrLong zero);
OzrLong OZRStart(OzrLong a, OzrLong b, OzrLong c);
OzrLong OZREnd(void);
OzrLong OZRGetServerList(void* records, OzrLong a, OzrLong b, OzrLong c, OzrLong d, OzrLong max,
                         OzrLong e);
OzrLong OZRSetCurrentClientType(OzrLong client_type);
OzrLong OZRSetServer(const void* server);
OzrLong OZRNeedsUserName(void);
OzrLong OZRAuthenticateUser(const char* user, const char* password, OzrLong* record_id);
OzrLong OZRLogout(void);
OzrLong OZRClientSetCurrentAzienda(OzrLong company);
OzrLong OZRKey2RecID(OzrLong archive, OzrLong key_number, const void* key, OzrLong key_length);
OzrLong OZRKeyLocateRecSpec(OzrLong archive, OzrLong key_number, const void* key,
                            OzrLong key_length, void* spec);
OzrLong OZRGetRecDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                             OzrLong key_length, void* data, OzrLong length, OzrLong* record_id);
OzrLong OZRGetArchDataFromKey(OzrLong archive, OzrLong key_number, const void* key,
                              OzrLong key_length, void* data, OzrLong length, OzrLong* record_id);
OzrLong OZRGetRecordFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length);
OzrLong OZRGetArchFromRecID(OzrLong archive, OzrLong record_id, void* data, OzrLong length);
OzrLong OZRPutRecordFromRecID(OzrLong archive, OzrLong record_id, const void* data, OzrLong length);
OzrLong OZRUpdateArch(OzrLong archive, OzrLong zero, const void* data, OzrLong length,
                      OzrLong record_id, OzrLong mode);
OzrLong OZRAddMasterDetailEx(OzrLong archive, OzrLong option, const void* master,
                             OzrLong master_length, const void* detail, OzrLong detail_length,
                             OzrLong count, OzrLong mode, OzrLong minus_one,
                             OzrLong* internal_number);
OzrLong OZRLock(OzrLong archive, OzrLong record_id);
OzrLong OZRUnlock(OzrLong archive, OzrLong record_id);
OzrLong OZRDeleteArc(OzrLong archive, OzrLong record_id);
OzrLong OZRConfirmDOC(OzrLong archive, OzrLong document_number);
OzrLong OZRScanOpen(OzrLong archive, OzrLong key_number);
OzrLong OZRScanArchOpen(OzrLong archive, OzrLong key_number);
OzrLong OZRScanNext(OzrLong archive, OzrLong scan, void* data, OzrLong length);
OzrLong OZRScanArchNext(OzrLong archive, OzrLong scan, void* data, OzrLong length);
OzrLong OZRScanLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                      void* data, OzrLong length);
OzrLong OZRScanArchLocate(OzrLong archive, OzrLong scan, const void* key, OzrLong key_length,
                          void* data, OzrLong length);
OzrLong OZRScanClose(OzrLong scan);

// For the remote mode (remote_calls.h).

// A server of the configuration marked "served".
struct ServedServer {
  int32_t address = 0;  // as the configuration keeps it (a << 24 | b << 16 | ...)
  int32_t port = 0;
  bool allow_network = false;  // the configuration's allow_network
};
// Whether the server record `server` (as OZRSetServer takes it) names a server the configuration
// marks served; then *out. Loads the configuration at the first use, as every call does.
bool FindServedServer(const void* server, ServedServer* out);
// What OZRExtCloseServices does to the session of this process, without a call-log line.
void CloseSessionQuietly();
// Appends `line` (a served call's line) to the call log of this process.
void AppendServedLine(const std::string& line);

}  // namespace ozr::local
