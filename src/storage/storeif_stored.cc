// The stored-file path of the store interface, before the storage engine's stored files join it:
// every operation answers that the engine is not initialised. The engine replaces this file with
// the real path (storage/storeif_stored.h states what each operation is to do).
#include "storage/storeif_stored.h"

namespace korva {

int32_t SFStoredCreate(StorageFile*, const char*, uint32_t, uint32_t) {
  return kSFStatusEngineNotInitialised;
}

int32_t SFStoredDelete(StorageFile*, const char*) {
  return kSFStatusEngineNotInitialised;
}

SFHandle* SFStoredOpen(StorageFile*, const char*, uint32_t) {
  return nullptr;
}

size_t SFStoredHandleSize() {
  return 0;
}

int32_t SFStoredOpenInto(void*, StorageFile*, const char*, uint32_t) {
  return kSFStatusEngineNotInitialised;
}

int32_t SFStoredCopyIn(StorageFile*, const char*, const FAFileSpec*, uint32_t, uint32_t, uint32_t,
                       int32_t, SFProgressFunc, void*) {
  return kSFStatusEngineNotInitialised;
}

int32_t SFStoredCopyOut(StorageFile*, const FAFileSpec*, const char*, uint32_t, uint32_t, uint32_t,
                        int32_t, SFProgressFunc, void*) {
  return kSFStatusEngineNotInitialised;
}

int32_t SFStoredClose(SFHandle*) {
  return kSFStatusEngineNotInitialised;
}
int32_t SFStoredSetPos(SFHandle*, int, int32_t) {
  return kSFStatusEngineNotInitialised;
}
int32_t SFStoredGetPos(SFHandle*) {
  return kSFStatusEngineNotInitialised;
}
int32_t SFStoredGetEOF(SFHandle*) {
  return kSFStatusEngineNotInitialised;
}
int32_t SFStoredRead(SFHandle*, void*, int32_t, int, int32_t) {
  return 0;
}
int32_t SFStoredWrite(SFHandle*, const void*, int32_t, int, int32_t) {
  return 0;
}
int32_t SFStoredFlush(SFHandle*) {
  return kSFStatusEngineNotInitialised;
}

int32_t SFStoredGetError(const SFHandle*) {
  return kSFStatusEngineNotInitialised;
}

}  // namespace korva
