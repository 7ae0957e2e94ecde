// The connection to the server through its client library (include/korva/ozr.h): starting and
// ending the library, the list of known servers, log-in and log-out.
//
// The log-in state itself lives in the client library: these operations call it whatever state it
// is in and its answers decide the statuses. The layer keeps only the client type and the server
// list buffer, below.
//
// Every operation writes its status through its first argument: negative is a failure, 0 success.
#pragma once

#include <cstdint>

#include "connection/server_record.h"
#include "korva/ozr.h"

namespace korva {

// ---- Statuses ---------------------------------------------------------------------------------

// StartClientLibrary: the library's services are of another version than OZR_SERVICES_VERSION.
constexpr int32_t kStatusServicesVersion = -18;
// LoginUser: the library refused the user name and password.
constexpr int32_t kStatusAuthenticationRefused = -4;

// ---- Process-wide state of the layer ------------------------------------------------------------

// The client type given to the library at log-in: kClientTypeBeforeStart until the first
// successful start-up, then kClientTypeStarted until the library is unloaded (never reset, also
// not by a shut-down). Set by the start-up command.
constexpr int32_t kClientTypeBeforeStart = 1;
constexpr int32_t kClientTypeStarted = 2;
extern int32_t ClientType;

// The server list buffer that OZRGetServerList fills: room for every record the library writes
// for the arguments ListServerRecords passes (at most OZR_SERVER_LIST_MAX). Zeros at load.
extern ServerRecord ServerList[OZR_SERVER_LIST_MAX];

// ---- Operations -------------------------------------------------------------------------------

// Opens the library's services and starts the library. *status is 0 when both succeeded;
// kStatusServicesVersion (-18) when the services answered another version (they are closed again,
// nothing else is called); or the library's negative start answer.
void StartClientLibrary(int32_t* status);

// Ends the library and closes its services; *status is the library's answer to the closing.
void EndClientLibrary(int32_t* status);

// Reads the server list into ServerList. *count is the library's count or its negative answer.
// For each entry i < min(count, maximum, OZR_SERVER_LIST_MAX) it copies, into element i of each
// caller array that is not nullptr: the protocol, the address and the port; and into `names` at
// offset i * name_stride the text "NAME - DESCRIPTION" (each field read up to its zero byte and at
// most its width minus one: 31 + 3 + 33 characters and a zero byte), cut to name_stride - 1
// characters. Nothing is copied when the count is negative.
// REQUIRES: the caller arrays hold `maximum` entries; name_stride >= 1 when names are wanted.
void ListServerRecords(int32_t* count, char* names, int32_t name_stride, int32_t* protocols,
                       int32_t* addresses, int32_t* ports, int32_t maximum);

// Chooses the server and, when the library needs a user name, authenticates the user.
//  1. gives the library ClientType (OZRSetCurrentClientType);
//  2. gives it a server record of zeros but for `first` at offset 4, `address` at 8 and `port` at
//     12 and 16 (OZRSetServer);
//  3. when OZRNeedsUserName answers OZR_NO_USER_NAME_NEEDED, *status is 0 and nothing more is sent;
//  4. otherwise sends the user name in a 40-byte field and the password in a 16-byte field, each
//     cut to its width and filled with spaces after the text, without a zero byte
//     (OZRAuthenticateUser); a negative answer gives kStatusAuthenticationRefused (-4), any other
//     0.
// `user` and `password` are 8-bit texts ended by a zero byte; nullptr reads as the empty text.
void LoginUser(int32_t* status, const char* user, const char* password, int32_t first,
               int32_t address, int32_t port);

// Logs the user out (OZRLogout, its answer ignored); *status is always 0.
void LogoutUser(int32_t* status);

// Fills a log-in field of `width` bytes with `text` cut to the width and spaces after it, without a
// zero byte. nullptr reads as the empty text.
void FillLoginField(char* field, int32_t width, const char* text);

}  // namespace korva
