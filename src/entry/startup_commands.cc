// CmdStartup and CmdShutdown: they create and destroy the process-wide state (entry/state.h).
//
// Start-up: read the host's folder path; open the dictionary (its outcome is not examined); start
// the client library; on success set the client type to 2 and obtain RecordWorkBuffer,
// HexTextBuffer and WideTextBuffer in that order.
//
//   SITUATION                                RESULT            STATE LEFT BEHIND
//   services of another version              -18               services closed; no buffers
//   library refused to start                 its negative      no buffers
//   a work buffer cannot be obtained         -7                library ended and services closed;
//                                                              buffers obtained so far stay until
//                                                              the shut-down
//   the dictionary neither opens nor builds  not reported      the record commands report it
//
// A second start-up without a shut-down starts the library again and obtains only the buffers
// that are absent, so none is lost.
//
// Shut-down: close the dictionary (status discarded); release each present buffer in the order
// above and mark it absent; end the client library, whose answer to closing its services is the
// result.
#include <cstring>

#include "connection/connection.h"
#include "dictionary/dictionary.h"
#include "entry/commands.h"
#include "entry/host.h"
#include "entry/marshal.h"
#include "entry/startup.h"
#include "entry/state.h"
#include "platform/platform.h"

namespace korva {
namespace {

// Opening the dictionary joins the start-up here: OpenDictionary(-1, path), which builds the
// dictionary first when it is missing; `path` is nullptr when the host's folder path was too long,
// and the dictionary is then the one in the Plugins folder beside the host's executable. Its
// outcome is not examined: the record commands report a dictionary that is not open themselves.
void OpenStartupDictionary(const char* path) {
  OpenDictionary(-1, path);
}

// Closing the dictionary joins the shut-down here; its status is discarded.
void CloseShutdownDictionary() {
  CloseDictionary();
}

// Obtains the buffer at *slot unless it is present; returns whether it is present afterwards.
template <typename T>
bool ObtainBuffer(T** slot, size_t bytes) {
  if (*slot == nullptr) *slot = static_cast<T*>(OsAlloc(bytes));
  return *slot != nullptr;
}

template <typename T>
void ReleaseBuffer(T** slot) {
  OsFree(*slot);
  *slot = nullptr;
}

}  // namespace

bool BuildDictionaryPath(const char* folder, char* path) {
  path[0] = '\0';
  size_t folder_length = std::strlen(folder);
  size_t total = folder_length + sizeof kDictionaryRelativePath - 1;
  if (total > static_cast<size_t>(kHostFolderPathSize - 1)) return false;
  std::memcpy(path, folder, folder_length);
  std::memcpy(path + folder_length, kDictionaryRelativePath, sizeof kDictionaryRelativePath);
  return true;
}

void CmdStartup(const HostParameters& params) {
  KorvaText folder_text = HostFolderPath();
  char folder[kHostFolderPathSize];
  UnicodeToNarrow(folder_text.units, folder, kHostFolderPathSize);
  FreeHostText(&folder_text);

  char path[kHostFolderPathSize];
  bool fits = BuildDictionaryPath(folder, path);
  OpenStartupDictionary(fits ? path : nullptr);

  int32_t status = 0;
  StartClientLibrary(&status);
  if (status != 0) {
    WriteResult(params, status);
    return;
  }

  ClientType = kClientTypeStarted;
  RecordWorkBufferZeroOf = nullptr;  // a new buffer's bytes are not known
  bool obtained = ObtainBuffer(&RecordWorkBuffer, kRecordWorkBufferSize) &&
                  ObtainBuffer(&HexTextBuffer, kHexTextBufferSize) &&
                  ObtainBuffer(&WideTextBuffer, kWideTextBufferUnits * sizeof(KorvaUnichar));
  if (!obtained) {
    int32_t ignored = 0;
    EndClientLibrary(&ignored);
    WriteResult(params, kStatusNoWorkBuffers);
    return;
  }
  WriteResult(params, 0);
}

void CmdShutdown(const HostParameters& params) {
  CloseShutdownDictionary();
  ReleaseBuffer(&RecordWorkBuffer);
  RecordWorkBufferZeroOf = nullptr;
  ReleaseBuffer(&HexTextBuffer);
  ReleaseBuffer(&WideTextBuffer);
  int32_t status = 0;
  EndClientLibrary(&status);
  WriteResult(params, status);
}

}  // namespace korva
