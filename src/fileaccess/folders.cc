// Folder services: settings folders, unique names, folder walks and iterators, drives and space,
// full paths, normalising, creating and removing folders.
#include "fileaccess/folders.h"

#include <cstdio>
#include <cstring>

#include "fileaccess/fa_internal.h"
#include "fileaccess/fileio.h"
#include "platform/platform.h"

namespace korva {
namespace {

// Appends `tail` to the zero-terminated `text` of `size` bytes; false (text unchanged) when it
// does not fit.
bool Append(char* text, size_t size, const char* tail) {
  size_t n = std::strlen(text);
  size_t t = std::strlen(tail);
  // The + 1 counts the terminating zero: "abc" and "defg" just fit into 8 bytes.
  if (n + t + 1 > size) return false;
  std::memcpy(text + n, tail, t + 1);
  return true;
}

// A failed query counts as "not a folder", as does a plain file, so CreateFolderPath goes on to
// the create call and gets the system's own error.
bool IsFolder(const char* path) {
  OsFileInfo info{};
  return OsGetFileInfo(path, &info) == kOsOk && (info.attributes & kOsAttrDirectory);
}

// Creates the folder `path` (ending with a backslash) and every missing folder above it.
uint32_t CreateFolderPath(const char* path) {
  char prefix[kOsMaxPath];
  size_t n = std::strlen(path);
  // Keeps the copies below in bounds: i never exceeds n, so prefix[i] is always inside the buffer.
  if (n >= sizeof prefix) return kOsErrFilenameTooLong;
  // Where the creatable part begins: after "X:", and after "\\server\share\" of a network path.
  size_t start = 0;
  if (n >= 2 && path[1] == ':') start = 2;
  if (n >= 2 && path[0] == '\\' && path[1] == '\\') {
    int seen = 0;
    // For "\\srv\pub\a\" the second separator after the start is at index 9, and the loop leaves
    // `start` at 10, the "a". Server and share are thus never passed to OsCreateFolder.
    for (start = 2; start < n && seen < 2; ++start) {
      if (path[start] == '\\') ++seen;
    }
  }
  // Stops at each separator and at the end of the text, and handles the path up to there.
  // "C:\a\b\" gives "C:\a" and then "C:\a\b"; a parent must exist before its child can be created.
  // Running to i == n also covers a path without a closing separator.
  for (size_t i = start + 1; i <= n; ++i) {
    if (i < n && path[i] != '\\') continue;
    if (path[i - 1] == '\\') continue;  // the root or a doubled separator
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (IsFolder(prefix)) continue;
    uint32_t error = OsCreateFolder(prefix);
    // Another process may create the folder between the test and the call, so "already exists" is
    // accepted if a folder is there now. A plain file of that name remains an error.
    if (error != kOsOk && !(error == kOsErrAlreadyExists && IsFolder(prefix))) return error;
  }
  return kOsOk;
}

}  // namespace

// ---- Settings folders
// -----------------------------------------------------------------------------

int32_t FACommonResFolder(char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return FARecord(nullptr, kFAStatusBufferTooSmall);
  char path[kOsMaxPath];
  size_t length = 0;
  uint32_t error = OsGetSpecialFolder(kOsFolderCommonFiles, path, sizeof path, &length);
  if (error != kOsOk) return FARecordOs(nullptr, error);
  if (length == 0 || path[length - 1] != '\\') {
    if (!Append(path, sizeof path, "\\")) return FARecord(nullptr, kFAStatusBufferTooSmall);
  }
  // The path is put together in a local buffer, so the caller's buffer is written only once the
  // whole result is known to fit.
  if (!Append(path, sizeof path, "Vx3Res\\")) return FARecord(nullptr, kFAStatusBufferTooSmall);
  length = std::strlen(path);
  if (length + 1 > static_cast<size_t>(size)) return FARecord(nullptr, kFAStatusBufferTooSmall);
  std::memcpy(buffer, path, length + 1);
  FARecord(nullptr, kStatusOk);
  return static_cast<int32_t>(length);
}

int32_t FAFindFolder(uint32_t flags, FAFileSpec* out) {
  // At least one of these three kinds must be asked for; the remaining flags only alter where the
  // folder lies or whether it is created.
  if (out == nullptr || !(flags & (kFAFolderDocuments | kFAFolderPrefs | kFAFolderLogs))) {
    return FARecord(nullptr, kStatusBadArgument);
  }
  char path[kOsMaxPath];
  bool documents_itself = false;
  if (flags & kFAFolderCommonRes) {
    int32_t n = FACommonResFolder(path, sizeof path);
    if (n < 0) return n;
  } else {
    OsSpecialFolder which = kOsFolderAppData;
    if (flags & kFAFolderDocuments) {
      which = kOsFolderDocuments;
      documents_itself = true;
    } else if (flags & kFAFolderCommonAppData) {
      which = kOsFolderCommonAppData;
    }
    uint32_t error = OsGetSpecialFolder(which, path, sizeof path, nullptr);
    if (error != kOsOk) return FARecordOs(nullptr, error);
  }
  if (!documents_itself) {
    // Logs wins when both the logs and the preferences flag are set.
    if (!Append(path, sizeof path, (flags & kFAFolderLogs) ? "Logs\\" : "Prefs\\")) {
      return FARecord(nullptr, kStatusOutOfRange);
    }
  }
  // `out` is filled before the folder is looked for, so a caller that only checks still learns the
  // location along with kStatusNotFound. A path that does not fit a specification returns here,
  // before anything is created.
  int32_t status = FAPathToSpec(out, path, true);
  if (status < 0) return status;
  if (IsFolder(path)) return FARecord(nullptr, kStatusOk);
  if (flags & kFAFolderCheckOnly) return FARecord(nullptr, kStatusNotFound);
  return FARecordOs(nullptr, CreateFolderPath(path));
}

// ---- Unique names
// ---------------------------------------------------------------------------------

int32_t FAUniqueName(FAFileSpec* spec, const char* stem, const char* suffix, int32_t room) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  if (stem == nullptr) stem = "_$$_$";
  if (suffix == nullptr) suffix = "";
  size_t suffix_len = std::strlen(suffix);
  if (suffix_len >= 5) return FARecord(nullptr, kStatusBadArgument);
  // Names are held to 31 characters even when the caller allows more.
  int32_t limit = room < 31 ? room : 31;
  size_t stem_len = std::strlen(stem);
  FAFileSpec candidate;
  std::memcpy(&candidate, spec, sizeof candidate);
  for (int n = 1; n <= 99999; ++n) {
    char digits[8];
    int digits_len = std::snprintf(digits, sizeof digits, "%d", n);
    // The stem gives way to the number and the suffix. With a room of 12 and the suffix ".tmp",
    // the number 1 leaves 12 - 1 - 4 = 7 characters of the stem, and the number 10 leaves 6.
    int32_t stem_room = limit - digits_len - static_cast<int32_t>(suffix_len);
    // Also catches a zero or negative `room`. A small room can pass for the first numbers and fail
    // here once they gain a digit.
    if (stem_room < 0) return FARecord(nullptr, kStatusBadArgument);
    int stem_take = static_cast<int>(stem_room);
    if (stem_len < static_cast<size_t>(stem_room)) stem_take = static_cast<int>(stem_len);
    std::snprintf(candidate.name, sizeof candidate.name, "%.*s%s%s", stem_take, stem, digits,
                  suffix);
    // The candidate keeps the drive and folder of `spec`, so the search is made in that folder. A
    // folder of the same name makes it taken too, and a failed query ends the search rather than
    // passing for a free name.
    int32_t exists = FAExists(&candidate);
    if (exists < 0) return exists;
    if (exists == 0) {
      // Only the name is replaced, and only on success; after a failure `spec` is as it was given.
      std::memcpy(spec->name, candidate.name, sizeof spec->name);
      return FARecord(nullptr, kStatusOk);
    }
  }
  return FARecord(nullptr, kStatusNotFound);
}

// ---- Walking and enumerating
// ----------------------------------------------------------------------

namespace {

// Makes `folder` the folder form of the folder that `spec` names. False when it does not fit.
bool FolderForm(const FAFileSpec* spec, FAFileSpec* folder) {
  char path[kFAPathRoom];
  std::memcpy(folder, spec, sizeof *folder);
  // With an empty name the specification already is in folder form, and the copy is the result.
  if (spec->name[0] == '\0') return true;
  // Folder "\a\" with name "b" becomes folder "\a\b\" with an empty name. The drive is not in this
  // text because the copy above has already carried it over.
  FASpecToPath(spec, path, sizeof path, kFAPathName);  // folder and name, without the drive
  if (!Append(path, sizeof path, "\\")) return false;
  folder->name[0] = '\0';
  return FACopyField(folder->folder, sizeof folder->folder, path);
}

// The file specification of the entry `name` of the folder `folder` (folder form); false when it
// cannot fit.
bool EntrySpec(const FAFileSpec* folder, const OsFindEntry& entry, FAFileSpec* out) {
  // Brings the drive and the empty name of the folder form. An entry that is a folder therefore
  // comes out in folder form itself, and Walk can descend into it without converting it.
  std::memcpy(out, folder, sizeof *out);
  if (entry.attributes & kOsAttrDirectory) {
    char path[kFAPathRoom];
    std::memcpy(path, folder->folder, sizeof folder->folder);
    // Append measures the text with strlen, so the zero is forced in case the field lacks one.
    path[sizeof folder->folder - 1] = '\0';
    if (!Append(path, sizeof path, entry.name) || !Append(path, sizeof path, "\\")) return false;
    return FACopyField(out->folder, sizeof out->folder, path);
  }
  return FACopyField(out->name, sizeof out->name, entry.name);
}

uint32_t OpenFind(OsFind* find, const FAFileSpec* folder) {
  char path[kFAPathRoom];
  FAFolderPathOf(folder, path);
  return OsFindOpen(find, path);
}

// Reports a folder to `fn` before its contents. Each level keeps its find open and its records on
// the stack until the levels below are done, so deep trees cost one find and one stack frame per
// level.
int32_t Walk(const FAFileSpec* folder, bool recurse, FAWalkFunc fn, void* context) {
  OsFind find;
  uint32_t error = OpenFind(&find, folder);
  // Walk returns its status without recording it; FAWalkFolder records the final result once for
  // the whole walk.
  if (error != kOsOk) return FAStatusFromOsError(error);
  int32_t result = kStatusOk;
  for (;;) {
    OsFindEntry entry;
    error = OsFindNext(&find, &entry);
    if (error == kOsErrNoMoreFiles) break;
    if (error != kOsOk) {
      result = FAStatusFromOsError(error);
      break;
    }
    FAFileSpec spec;
    // An entry whose name or path does not fit a specification is passed over without a call to
    // `fn`, and if it is a folder its contents are passed over too.
    if (!EntrySpec(folder, entry, &spec)) continue;
    int is_folder = (entry.attributes & kOsAttrDirectory) ? 1 : 0;
    result = fn(&spec, is_folder, context);
    // Any nonzero result, positive ones included, ends the walk on every level and becomes the
    // result of FAWalkFolder.
    if (result != 0) break;
    if (is_folder && recurse) {
      result = Walk(&spec, recurse, fn, context);
      if (result != 0) break;
    }
  }
  // Every way out of the loop leads here, so the find is closed after an error or a stop as well.
  OsFindClose(&find);
  return result;
}

}  // namespace

int32_t FAWalkFolder(const FAFileSpec* folder, bool recurse, FAWalkFunc fn, void* context) {
  if (folder == nullptr || fn == nullptr) return FARecord(nullptr, kStatusBadArgument);
  FAFileSpec start;
  if (!FolderForm(folder, &start)) return FARecord(nullptr, kStatusOutOfRange);
  return FARecord(nullptr, Walk(&start, recurse, fn, context));
}

int32_t FAFolderIterOpen(FAFolderIter* it, const FAFileSpec* folder) {
  if (it == nullptr) return FARecord(nullptr, kStatusBadArgument);
  // Set before the checks that can fail, so that FAFolderIterNext refuses an iterator whose folder
  // was rejected here.
  it->find.handle = kOsNoFile;
  if (folder == nullptr) return FARecord(nullptr, kStatusBadArgument);
  if (!FolderForm(folder, &it->folder)) return FARecord(nullptr, kStatusOutOfRange);
  return FARecordOs(nullptr, OpenFind(&it->find, &it->folder));
}

int32_t FAFolderIterNext(FAFolderIter* it, FAFileSpec* entry, int* is_folder) {
  if (it == nullptr || entry == nullptr || it->find.handle == kOsNoFile) {
    return FARecord(nullptr, kStatusBadArgument);
  }
  for (;;) {
    OsFindEntry found;
    uint32_t error = OsFindNext(&it->find, &found);
    // The end is told apart by the result: 1 for no more entries, 0 for an entry delivered, while
    // the recorded status is kStatusOk in both cases.
    if (error == kOsErrNoMoreFiles) {
      FARecord(nullptr, kStatusOk);
      return 1;
    }
    if (error != kOsOk) return FARecordOs(nullptr, error);
    // As in Walk, entries that do not fit are skipped, so one call may read several.
    if (!EntrySpec(&it->folder, found, entry)) continue;
    if (is_folder != nullptr) *is_folder = (found.attributes & kOsAttrDirectory) ? 1 : 0;
    return FARecord(nullptr, kStatusOk);
  }
}

void FAFolderIterClose(FAFolderIter* it) {
  if (it != nullptr) OsFindClose(&it->find);
}

// ---- Drives and space
// -----------------------------------------------------------------------------

void FADriveIterOpen(FADriveIter* it) {
  if (it != nullptr) it->index = 0;
}

int32_t FADriveIterNext(FADriveIter* it, FADriveInfo* info) {
  if (it == nullptr || info == nullptr) return FARecord(nullptr, kStatusBadArgument);
  OsDrive drives[26];
  // The list is fetched anew on each call and the iterator holds only an index, so a drive that
  // appears or vanishes midway can shift the ones still to come.
  int count = OsListDrives(drives, 26);
  if (count > 26) count = 26;
  if (it->index >= count) {
    FARecord(nullptr, kStatusOk);
    return 1;
  }
  const OsDrive& d = drives[it->index++];
  info->drive = static_cast<int16_t>(d.letter);
  std::memcpy(info->root, d.root, sizeof info->root);
  info->type = d.type;
  uint64_t total = 0;
  uint64_t available = 0;
  // A drive whose space cannot be read is still listed, with both sizes 0, so that it does not end
  // the enumeration.
  if (OsDiskSpace(d.root, &total, &available) != kOsOk) total = available = 0;
  info->total_kb = total / 1024;
  info->free_kb = available / 1024;
  return FARecord(nullptr, kStatusOk);
}

int32_t FADiskSpace(const FAFileSpec* spec, uint64_t* total_kb, uint64_t* free_kb) {
  if (spec == nullptr || total_kb == nullptr || free_kb == nullptr) {
    return FARecord(nullptr, kStatusBadArgument);
  }
  char path[kFAPathRoom];
  // The name is left out: the question is put for the folder, so the file itself need not exist.
  FASpecToPath(spec, path, sizeof path, kFAPathFolderWithDrive);
  // With neither drive nor folder, the current folder decides which volume is meant.
  if (path[0] == '\0') std::strcpy(path, ".");
  // "C:" alone would mean the current folder of that drive; the separator makes it the root.
  if (path[1] == ':' && path[2] == '\0') {
    path[2] = '\\';
    path[3] = '\0';
  }
  uint64_t total = 0;
  uint64_t available = 0;
  uint32_t error = OsDiskSpace(path, &total, &available);
  if (error != kOsOk) return FARecordOs(nullptr, error);
  *total_kb = total / 1024;
  *free_kb = available / 1024;
  return FARecord(nullptr, kStatusOk);
}

// ---- Paths of specifications
// ----------------------------------------------------------------------

int32_t FAFullPath(FAFileSpec* spec) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAFullPathOf(spec, path);
  char full[kOsMaxPath];
  uint32_t error = OsFullPath(path, full, sizeof full, nullptr);
  if (error != kOsOk) return FARecordOs(nullptr, error);
  // Resolved into a record of its own, so a path that cannot be resolved or does not fit leaves
  // `spec` unchanged.
  FAFileSpec resolved;
  int32_t status = FAPathToSpec(&resolved, full, true);
  if (status < 0) return status;
  // A drive the system does not name (POSIX) stays as it was given.
  if (resolved.drive == 0) resolved.drive = spec->drive;
  std::memcpy(spec, &resolved, sizeof *spec);
  return FARecord(nullptr, kStatusOk);
}

int32_t FANormalize(FAFileSpec* spec, bool name_is_folder) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  // All the work is done on copies, and `spec` is written only after the last check, so a failure
  // leaves both fields as they were.
  char folder[kFAPathRoom];
  std::memcpy(folder, spec->folder, sizeof spec->folder);
  folder[sizeof spec->folder - 1] = '\0';
  char name[sizeof spec->name];
  std::memcpy(name, spec->name, sizeof name);
  name[sizeof name - 1] = '\0';
  for (char* p = folder; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  for (char* p = name; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  size_t n = std::strlen(folder);
  if (n > 0 && folder[n - 1] != '\\' && !Append(folder, sizeof folder, "\\")) {
    return FARecord(nullptr, kStatusOutOfRange);
  }
  const char* leaf = name;
  // Moves any folders in the name over to the folder. Folder "\a" with name "sub\x.dat" becomes
  // "\a\sub\" with "x.dat": the name is split at its last separator, the first part is appended to
  // the folder, and the rest stays as the leaf.
  if (char* last = std::strrchr(name, '\\')) {
    last[0] = '\0';
    // A name that begins with a separator adds nothing to the folder but the leaf.
    const char* part = name[0] == '\\' ? name + 1 : name;
    if (part[0] != '\0') {
      if (!Append(folder, sizeof folder, part) || !Append(folder, sizeof folder, "\\")) {
        return FARecord(nullptr, kStatusOutOfRange);
      }
    }
    leaf = last + 1;
  }
  char leaf_copy[sizeof spec->name];
  std::memmove(leaf_copy, leaf, std::strlen(leaf) + 1);
  // The leaf joins the folder as well, so "\a\" with "b" gives "\a\b\" and an empty name. An empty
  // leaf is skipped, or a second separator would be added.
  if (name_is_folder && leaf_copy[0] != '\0') {
    if (!Append(folder, sizeof folder, leaf_copy) || !Append(folder, sizeof folder, "\\")) {
      return FARecord(nullptr, kStatusOutOfRange);
    }
    leaf_copy[0] = '\0';
  }
  // The appends are checked against the working buffer, not the field, so the field's own limit of
  // 255 characters is tested here.
  if (std::strlen(folder) >= sizeof spec->folder) return FARecord(nullptr, kStatusOutOfRange);
  std::memcpy(spec->folder, folder, std::strlen(folder) + 1);
  std::memcpy(spec->name, leaf_copy, std::strlen(leaf_copy) + 1);
  return FARecord(nullptr, kStatusOk);
}

// ---- Creating and removing folders
// ----------------------------------------------------------------

int32_t FACreateFolder(const FAFileSpec* spec, bool with_parents) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  FAFolderPathOf(spec, path);
  // With parents, a folder that already exists counts as success. The single call below passes on
  // whatever OsCreateFolder reports, and it needs the parent to exist.
  if (with_parents) return FARecordOs(nullptr, CreateFolderPath(path));
  return FARecordOs(nullptr, OsCreateFolder(path));
}

int32_t FARemoveFolder(const FAFileSpec* spec) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[kFAPathRoom];
  // A name in `spec` is taken as the last folder, so both "\a\" with "b" and "\a\b\" with an empty
  // name refer to the same folder.
  FAFolderPathOf(spec, path);
  return FARecordOs(nullptr, OsRemoveFolder(path));
}

}  // namespace korva
