// Folder services of file access: the settings folders, unique names, walking and enumerating a
// folder, drives and their space, full paths, creating and removing folders.
//
// A file specification names a folder in one of two ways: by its folder field with an empty name
// ("\a\b\" + ""), or with the folder's own name in the name field ("\a\" + "b"); the services
// below accept both. The specifications they produce for folders use the first form.
//
// Every operation records its status as file access's last status (FALastError(nullptr)).
#pragma once

#include <cstdint>

#include "fileaccess/filespec.h"
#include "platform/platform.h"

namespace korva {

// ---- Settings folders -------------------------------------------------------------------------

// Flags of FAFindFolder.
constexpr uint32_t kFAFolderDocuments = 0x80;        // the user's documents folder itself
constexpr uint32_t kFAFolderPrefs = 0x400;           // the "Prefs\" folder
constexpr uint32_t kFAFolderLogs = 0x1000;           // the "Logs\" folder instead of "Prefs\"
constexpr uint32_t kFAFolderCommonAppData = 0x4000;  // under the common application-data folder
constexpr uint32_t kFAFolderCommonRes = 0x8000;      // under FACommonResFolder
constexpr uint32_t kFAFolderCheckOnly = 0x10000;     // only say whether it exists

// Builds in `out` the file specification (folder form) of a settings folder:
//   - "Prefs\" or, with kFAFolderLogs, "Logs\", inside the base folder;
//   - the base: with kFAFolderCommonRes the folder of FACommonResFolder; else with
//     kFAFolderDocuments the user's documents folder, which is then itself the result; else with
//     kFAFolderCommonAppData the application-data folder shared by all users; else the per-user
//     application-data folder (see OsGetSpecialFolder for the POSIX stand-ins).
// At least one of kFAFolderDocuments, kFAFolderPrefs and kFAFolderLogs must be given, else
// kStatusBadArgument. Without kFAFolderCheckOnly the folder is created when missing (with every
// missing folder above it); with it, a missing folder gives kStatusNotFound (`out` is filled all
// the same). Returns 0, or the negated system error when the base cannot be found or the folder
// cannot be made (-183 when a file has its name), kStatusOutOfRange when the path does not fit a
// file specification.
int32_t FAFindFolder(uint32_t flags, FAFileSpec* out);

// Writes the path of the common resource folder into `buffer` (`size` bytes, zero-terminated):
// the common-files folder of the system (Windows: the registry value "CommonFilesDir" of
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion; POSIX: $KORVA_COMMON_FILES_DIR, else
// /usr/local/share), made to end with a backslash, followed by "Vx3Res\". Returns the path's
// length; kFAStatusBufferTooSmall when it does not fit (nothing useful in the buffer); the
// negated system error when the setting cannot be read.
int32_t FACommonResFolder(char* buffer, int32_t size);

// Gives `spec` a name that no file or folder in its folder has: stem + n + suffix ("%s%d%s") for
// n = 1, 2, ...; the stem "_$$_$" when `stem` is null. The suffix must be shorter than 5
// characters; the stem is cut so that the whole name fits in `room` characters and in 31 (room
// above 31 acts as 31). Returns 0 with the name set; kStatusBadArgument for a null spec, a suffix
// of 5 characters or more, or a name that cannot fit; a negative status of FAExists (-3 when the
// folder is missing); kStatusNotFound when every n up to 99999 is taken.
int32_t FAUniqueName(FAFileSpec* spec, const char* stem, const char* suffix, int32_t room);

// ---- Walking and enumerating folders ----------------------------------------------------------

// Called for every entry of a walk: `entry` names the entry (a file: the folder and its name; a
// folder: folder form), `is_folder` is 1 for a folder, else 0. A non-zero result stops the walk.
// `entry` is valid only during the call.
using FAWalkFunc = int32_t (*)(const FAFileSpec* entry, int is_folder, void* context);

// Calls `fn` for every entry of the folder that `folder` names (in the system's order; a folder
// before its own entries), descending into subfolders when `recurse` is set. Returns the first
// non-zero result of `fn`; 0 when every entry was seen; the negated system error when a folder
// cannot be read (-3 for a missing folder). Entries whose name or folder path cannot fit a
// file specification are skipped.
int32_t FAWalkFolder(const FAFileSpec* folder, bool recurse, FAWalkFunc fn, void* context);

// An enumeration of one folder; the caller owns the record.
struct FAFolderIter {
  OsFind find;
  FAFileSpec folder;  // the folder being enumerated (folder form)
};
// Starts enumerating the folder that `folder` names. Returns 0, or the negated system error (the
// iterator is then closed).
int32_t FAFolderIterOpen(FAFolderIter* it, const FAFileSpec* folder);
// The next entry: 0 with `entry` and `*is_folder` set (a folder in folder form, 1; a file, 0);
// 1 at the end; a negative status on failure. Entries that cannot fit a file specification are
// skipped.
int32_t FAFolderIterNext(FAFolderIter* it, FAFileSpec* entry, int* is_folder);
// Ends the enumeration; a closed iterator is ignored.
void FAFolderIterClose(FAFolderIter* it);

// ---- Drives and space -------------------------------------------------------------------------

struct FADriveInfo {
  int16_t drive;      // the drive letter ('C'), or 0 for a system without letters (POSIX: the root)
  char root[8];       // the root folder's path: "C:\" or "\"
  uint32_t type;      // OsDriveType: 2 removable, 3 fixed, 4 remote, 5 CD, 6 RAM disk
  uint64_t total_kb;  // total space in kilobytes (0 when the drive cannot say, e.g. no medium)
  uint64_t free_kb;   // space free for the caller in kilobytes
};
struct FADriveIter {
  int32_t index;
};
// Starts an iteration over the present drives.
void FADriveIterOpen(FADriveIter* it);
// The next drive into `info`: 0, or 1 after the last one.
int32_t FADriveIterNext(FADriveIter* it, FADriveInfo* info);

// Total and free space in kilobytes of the volume that holds the file spec's folder (the drive's
// root when only a drive is given; the current folder's volume when neither is). 0 or the negated
// system error.
int32_t FADiskSpace(const FAFileSpec* spec, uint64_t* total_kb, uint64_t* free_kb);

// ---- Paths of specifications ------------------------------------------------------------------

// Resolves `spec` through the system's full-path service (a relative folder from the current
// folder, "." and ".." by name) and keeps the result in `spec`. 0; the negated system error;
// kStatusOutOfRange when the result does not fit (spec unchanged).
int32_t FAFullPath(FAFileSpec* spec);

// Moves any folder part found in the name (up to its last separator) to the end of the folder,
// makes a non-empty folder end with a backslash, and with `name_is_folder` turns a remaining name
// into the folder's last part (the name then empty). 0; kStatusOutOfRange when the result does
// not fit (spec unchanged); kStatusBadArgument for a null spec.
int32_t FANormalize(FAFileSpec* spec, bool name_is_folder);

// ---- Creating and removing folders ------------------------------------------------------------

// Creates the folder that `spec` names; with `with_parents` every missing folder above it too.
// 0; -183 when a file or folder of that name exists (with `with_parents`, an existing folder is
// success); -3 when the folder above is missing (without `with_parents`); other system errors.
int32_t FACreateFolder(const FAFileSpec* spec, bool with_parents);
// Removes the empty folder that `spec` names. 0; -145 when it is not empty; system errors.
int32_t FARemoveFolder(const FAFileSpec* spec);

}  // namespace korva
