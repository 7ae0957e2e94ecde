// The process-wide state of the plug-in's command layer: one instance per loaded library, plain
// globals that no object owns. The host calls one command at a time, so nothing here is locked.
//
//   STATE             INITIAL  SET BY                               USED BY
//   HostCallback      none     the entry point, selectors -1, -200  every host operation
//   HostLastError     0        every return of the host callback    the field list command
//   RecordWorkBuffer  absent   start-up (102,400 bytes)             the record commands
//   HexTextBuffer     absent   start-up (102,400 bytes)             record text, 8-bit digits
//   WideTextBuffer    absent   start-up (102,400 UTF-16 units)      text handed back to the host
//   RecordWorkBufferZeroOf / ZeroFrom  none  the record commands   the record commands
//
// The client type and the server list buffer belong to the connection layer, which uses them
// (connection/connection.h: ClientType, ServerList); the open dictionary to the dictionary layer.
//
// Lifecycle: loaded (no callback, no buffers) -> initialised (selector -1 or -200 gave the
// callback) -> started (start-up returned 0: the client library runs, the three buffers exist) ->
// stopped (shut-down released the buffers; start-up may be called again).
#pragma once

#include <cstdint>

#include "korva/host_abi.h"

namespace korva {

constexpr int32_t kRecordWorkBufferSize = 102400;  // bytes
constexpr int32_t kHexTextBufferSize = 102400;     // bytes (8-bit digits and a zero byte)
constexpr int32_t kWideTextBufferUnits = 102400;   // UTF-16 units (204,800 bytes)

// The host's callback, kept from the last initialisation selector; nullptr before the first.
extern KorvaHostCallback HostCallback;
// The error word of the last host callback, as a signed 16-bit value (negative: failure).
extern int16_t HostLastError;

// The three work buffers: obtained by start-up (OsAlloc), released by shut-down; nullptr when
// absent. A start-up that failed part-way leaves the ones it obtained recorded here.
extern uint8_t* RecordWorkBuffer;
extern char* HexTextBuffer;
extern KorvaUnichar* WideTextBuffer;

// What the record commands know of the bytes of RecordWorkBuffer: from RecordWorkBufferZeroFrom
// to its end they are all zero, as long as RecordWorkBuffer is still the buffer
// RecordWorkBufferZeroOf names (nothing is known of any other buffer). It spares the commands
// clearing the 102,400 bytes again and again where most of them are zero already.
extern const uint8_t* RecordWorkBufferZeroOf;
extern int32_t RecordWorkBufferZeroFrom;

// Whether all three work buffers are present (the started state).
bool WorkBuffersPresent();

}  // namespace korva
