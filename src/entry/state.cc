/*
 * Defines the globals the commands share, with no buffer present before start-up.
 */
#include "entry/state.h"

namespace korva {

KorvaHostCallback HostCallback = nullptr;
int16_t HostLastError = 0;

uint8_t* RecordWorkBuffer = nullptr;
char* HexTextBuffer = nullptr;
KorvaUnichar* WideTextBuffer = nullptr;

const uint8_t* RecordWorkBufferZeroOf = nullptr;
// While both pointers are null they compare equal, so the full size must say no byte is known
// zero.
int32_t RecordWorkBufferZeroFrom = kRecordWorkBufferSize;

bool WorkBuffersPresent() {
  return RecordWorkBuffer != nullptr && HexTextBuffer != nullptr && WideTextBuffer != nullptr;
}

}  // namespace korva
