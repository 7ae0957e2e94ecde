// Internals shared by the files of file access: the layer's last status, the list of open
// handles, and path helpers. Not for the layers above.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileaccess/fileio.h"
#include "fileaccess/filespec.h"

namespace korva {

// Records `status` as the layer's last status and, with a handle, as the handle's; returns it.
int32_t FARecord(FAHandle* handle, int32_t status);
// Records a platform error (negated) as FARecord does.
inline int32_t FARecordOs(FAHandle* handle, uint32_t error) {
  return FARecord(handle, FAStatusFromOsError(error));
}

// The list of open handles (state.cc). FAListAdd fails (false) only when the list's critical
// section cannot be made.
bool FAListAdd(FAHandle* handle);
void FAListRemove(FAHandle* handle);
int32_t FAListCount();

// Whether `handle` is a handle of this layer that is open (tagged).
inline bool FAIsHandle(const FAHandle* handle) {
  return handle != nullptr && handle->tag == kFAHandleTag;
}

// Room for any path of a file specification: drive and colon, folder, name, backslash and zero.
constexpr size_t kFAPathRoom = 2 + 256 + 64 + 2;

// The full path of `spec` into `out` (kFAPathRoom bytes).
void FAFullPathOf(const FAFileSpec* spec, char* out);
// The path of the folder that `spec` names (its folder, plus its name as the last folder when
// there is one), ending with a backslash, into `out` (kFAPathRoom bytes).
void FAFolderPathOf(const FAFileSpec* spec, char* out);
// The path that names the file spec's file or folder for an attribute query: the full path with a
// trailing backslash dropped (never the root's), into `out` (kFAPathRoom bytes).
void FAQueryPathOf(const FAFileSpec* spec, char* out);

// Copies at most `room - 1` bytes of `text` (nullptr: empty) into `field` with a terminating zero;
// false when the text was cut.
bool FACopyField(char* field, size_t room, const char* text);

}  // namespace korva
