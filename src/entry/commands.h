// The 24 commands of the plug-in, by the selector under which DispatchCommand runs them. Each one
// reads its parameters from `params`, calls one operation below it and reports only through its
// result location and its output parameters: it raises nothing and shows nothing.
//
// Where each command lives:
//   connection_commands.cc  12 CmdGetVersion, 13 CmdAddressFromBytes, 14 CmdAddressFromText,
//                           15 CmdAddressToText, 20 CmdLogout, 21 CmdLogin, 22 CmdListServers
//   startup_commands.cc     23 CmdShutdown, 24 CmdStartup
//   record_commands.cc      1 ... 11 and 16 ... 19, the record commands
//
// Commands 3 ... 11 and 16 ... 19 use the work buffers: DispatchCommand runs them only when all
// three are present and otherwise answers kStatusNoWorkBuffers, touching nothing else.
#pragma once

#include <cstdint>

#include "entry/host.h"

namespace korva {

// The plug-in's version, answered by CmdGetVersion; the same the client library's services answer.
constexpr int32_t kPluginVersion = 96000;

// The work buffers are not available: a start-up could not obtain them, or a command that uses
// them was called before a successful start-up or after the shut-down.
constexpr int32_t kStatusNoWorkBuffers = -7;


// ---- Record commands (record_commands.cc) ------------------------------------------------------
void CmdDeleteRecord(const HostParameters& params);       // 1
void CmdConfirmDocument(const HostParameters& params);    // 2
void CmdWriteMasterDetail(const HostParameters& params);  // 3
void CmdNewRecord(const HostParameters& params);          // 4
void CmdUnlockRecord(const HostParameters& params);       // 5
void CmdLockRecord(const HostParameters& params);         // 6
void CmdScanLocate(const HostParameters& params);         // 7
void CmdScanNext(const HostParameters& params);           // 8
void CmdScanClose(const HostParameters& params);          // 9
void CmdScanOpen(const HostParameters& params);           // 10
void CmdListFields(const HostParameters& params);         // 11
void CmdSetFieldValue(const HostParameters& params);      // 16
void CmdGetFieldValue(const HostParameters& params);      // 17
void CmdWriteRecord(const HostParameters& params);        // 18
void CmdReadRecord(const HostParameters& params);         // 19

// ---- Version, addresses, log-in, servers (connection_commands.cc) ------------------------------

// () -> 96000, also before the start-up.
void CmdGetVersion(const HostParameters& params);  // 12
// (1 long out; 2 ... 5 long parts, first to last): parameter 1 becomes the address made of the
// low 8 bits of each part; the result location is left as it was.
void CmdAddressFromBytes(const HostParameters& params);  // 13
// (1 text, at most 255 characters; 2 long out) -> 1 valid, 0 empty text, -10 a part out of range;
// parameter 2 receives the address whatever the status; a port in the text is not returned.
void CmdAddressFromText(const HostParameters& params);  // 14
// (1 long address; 2 text out): parameter 2 becomes the dotted text; the result location is left
// as it was.
void CmdAddressToText(const HostParameters& params);  // 15
// () -> 0: logs the user out.
void CmdLogout(const HostParameters& params);  // 20
// (1 text user name; 2 text password, 255 characters each; 3 long at offset 4 of the server
// record; 4 long server address; 5 long server port) -> 0 or -4.
void CmdLogin(const HostParameters& params);  // 21
// (1 text array names out; 2 long array protocols out; 3 long array addresses out; 4 long array
// ports out) -> the library's server count or its negative answer. With a count n > 0 the arrays
// get n elements, of which the first min(n, 16) are filled; the arrays are always written back.
void CmdListServers(const HostParameters& params);  // 22

// ---- Start-up and shut-down (startup_commands.cc) ----------------------------------------------

// () -> the library's answer to closing its services: releases the work buffers and ends the
// client library.
void CmdShutdown(const HostParameters& params);  // 23
// () -> 0, kStatusNoWorkBuffers (-7), -18 or the library's negative start answer: starts the
// client library and obtains the three work buffers.
void CmdStartup(const HostParameters& params);  // 24

}  // namespace korva
