// File specifications: building, splitting and joining them, the specifications of modules, and
// file types from names.
#include "fileaccess/filespec.h"

#include <cstdio>
#include <cstring>

#include "fileaccess/fa_internal.h"
#include "fileaccess/fa_status.h"
#include "platform/platform.h"
#include "platform/report.h"

namespace korva {

// Always leaves the field zero-terminated: text that does not fit is cut to room - 1 bytes, so a
// 70-character name in a 64-byte field keeps 63 and the result is false. Null text empties the
// field. memmove allows the text to lie inside the field itself. `room` must be at least 1, or
// room - 1 would wrap around.
bool FACopyField(char* field, size_t room, const char* text) {
  size_t n = text == nullptr ? 0 : std::strlen(text);
  bool fits = n < room;
  if (!fits) n = room - 1;
  if (n > 0) std::memmove(field, text, n);
  field[n] = '\0';
  return fits;
}

// ---- Building and splitting ---------------------------------------------------------------------

int32_t FASetFileSpecV(FAFileSpec* spec, const FAFileSpec* base, uint32_t flags, int drive,
                       const char* folder, const char* name, va_list args) {
  FARecord(nullptr, kStatusOk);
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  if (base != nullptr && base != spec) std::memmove(spec, base, sizeof *spec);
  int32_t status = kStatusOk;
  if (flags & kFASpecSetDrive) spec->drive = static_cast<int16_t>(drive);
  if (flags & kFASpecSetFolder) {
    if (!FACopyField(spec->folder, sizeof spec->folder, folder)) status = kStatusOutOfRange;
  }
  if (flags & kFASpecSetName) {
    if (!FACopyField(spec->name, sizeof spec->name, name)) {
      ReportError(kFAReportNameTooLong, kFAReportNameTooLongText);
      status = kStatusOutOfRange;
    }
  } else if (flags & kFASpecFormatName) {
    char formatted[512];
    int n = name == nullptr ? 0 : std::vsnprintf(formatted, sizeof formatted, name, args);
    if (n < 0) n = 0;
    // With no format nothing was printed, so the buffer must be emptied by hand before it is
    // copied.
    if (name == nullptr) formatted[0] = '\0';
    FACopyField(spec->name, sizeof spec->name, formatted);
    // vsnprintf returns the length the whole text would have had, so a cut is noticed even when
    // the text outgrew `formatted` as well. 63 characters still fit beside the terminating zero;
    // 64 do not.
    if (n >= static_cast<int>(sizeof spec->name)) {
      ReportError(kFAReportNameTooLong, kFAReportNameTooLongText);
      status = kStatusOutOfRange;
    }
  }
  return FARecord(nullptr, status);
}

int32_t FASetFileSpec(FAFileSpec* spec, const FAFileSpec* base, uint32_t flags, int drive,
                      const char* folder, const char* name, ...) {
  va_list args;
  va_start(args, name);
  int32_t status = FASetFileSpecV(spec, base, flags, drive, folder, name, args);
  va_end(args);
  return status;
}

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Changes ASCII letters only, so drive letters and file types do not depend on the process's
// locale.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Copies `n` bytes of `text` into `field` (with '/' as '\'), cut to the field; false when cut.
bool CopyPiece(char* field, size_t room, const char* text, size_t n) {
  bool fits = n < room;
  if (!fits) n = room - 1;
  for (size_t i = 0; i < n; ++i) field[i] = text[i] == '/' ? '\\' : text[i];
  field[n] = '\0';
  return fits;
}

}  // namespace

int32_t FAPathToSpec(FAFileSpec* spec, const char* path, bool clear) {
  if (spec == nullptr || path == nullptr) return FARecord(nullptr, kStatusBadArgument);
  if (clear) std::memset(spec, 0, sizeof *spec);
  const char* rest = path;
  // The drive letter is tested as a letter so that a name such as "1:x" stays a name; anything
  // else before a colon in second place cannot be a drive on either system.
  if (rest[0] != '\0' && rest[1] == ':' && IsLetter(rest[0])) {
    spec->drive = static_cast<int16_t>(Upper(rest[0]));
    rest += 2;
  }
  const char* last = nullptr;
  for (const char* p = rest; *p != '\0'; ++p) {
    if (IsSeparator(*p)) last = p;
  }
  int32_t status = kStatusOk;
  const char* name = rest;
  if (last != nullptr) {
    // The + 1 keeps the separator in the folder. For "C:\a\b.dat", `rest` is "\a\b.dat" and `last`
    // is at index 2, so three bytes, "\a\", are copied and the name starts after them. A cut
    // folder does not end the split; the name is still stored.
    if (!CopyPiece(spec->folder, sizeof spec->folder, rest, static_cast<size_t>(last - rest) + 1)) {
      status = kStatusOutOfRange;
    }
    name = last + 1;
  }
  // The name is replaced even without `clear`: a path that ends with a separator leaves it empty.
  if (!CopyPiece(spec->name, sizeof spec->name, name, std::strlen(name))) {
    status = kStatusOutOfRange;
  }
  return FARecord(nullptr, status);
}

int32_t FASpecToPath(const FAFileSpec* spec, char* buffer, int32_t size, uint32_t parts) {
  if (spec == nullptr || buffer == nullptr) return FARecord(nullptr, kStatusBadArgument);
  // With no room even for the terminating zero, the buffer is not touched.
  if (size <= 0) return FARecord(nullptr, 0);
  if (parts == 0) parts = kFAPathFull;
  size_t room = static_cast<size_t>(size) - 1;  // one byte for the terminating zero
  size_t n = 0;
  auto put = [&](const char* text, size_t len) {
    // `take` never exceeds room - n, so n stays at or below `room`, the subtraction cannot wrap,
    // and the final zero has its byte.
    size_t take = len < room - n ? len : room - n;
    std::memcpy(buffer + n, text, take);
    n += take;
  };
  // The fields are read up to their sizes even when a record lacks its terminating zero.
  size_t folder_len = strnlen(spec->folder, sizeof spec->folder - 1);
  size_t name_len = strnlen(spec->name, sizeof spec->name - 1);
  bool network = folder_len >= 2 && spec->folder[0] == '\\' && spec->folder[1] == '\\';
  // The drive and its colon are written together or not at all, since a lone letter would read as
  // a file name.
  if ((parts & (kFAPathDrive | kFAPathFolder)) && spec->drive != 0 && room >= 2 && !network) {
    char drive[2] = {static_cast<char>(spec->drive), ':'};
    put(drive, 2);
  }
  if (parts & (kFAPathFolder | kFAPathName)) put(spec->folder, folder_len);
  if (parts & kFAPathName) put(spec->name, name_len);
  buffer[n] = '\0';
  FARecord(nullptr, kStatusOk);
  return static_cast<int32_t>(n);
}

void FAFullPathOf(const FAFileSpec* spec, char* out) {
  FASpecToPath(spec, out, static_cast<int32_t>(kFAPathRoom), kFAPathFull);
}

// Gives the path with a closing separator, treating the name, if there is one, as the last folder.
// The longest path is 2 + 255 + 63 = 320 characters, so `out` needs 322 bytes for the added
// separator and the zero.
void FAFolderPathOf(const FAFileSpec* spec, char* out) {
  int32_t n = FASpecToPath(spec, out, static_cast<int32_t>(kFAPathRoom), kFAPathFull);
  // An empty path stays empty; a separator added to it would turn it into the root.
  if (n > 0 && !IsSeparator(out[n - 1])) {
    out[n] = '\\';
    out[n + 1] = '\0';
  }
}

// Gives the path without a closing separator, so a folder form such as "C:\a\" can be queried as
// "C:\a". "C:\" stays whole because "C:" alone means the current folder of that drive.
void FAQueryPathOf(const FAFileSpec* spec, char* out) {
  int32_t n = FASpecToPath(spec, out, static_cast<int32_t>(kFAPathRoom), kFAPathFull);
  // Keep the separator of a root ("\" or "C:\").
  bool root = (n == 1) || (n == 3 && out[1] == ':');
  if (n > 0 && IsSeparator(out[n - 1]) && !root) out[n - 1] = '\0';
}

// ---- Modules ------------------------------------------------------------------------------------

namespace {

// `path` and `length` are read only after the error has been ruled out. A path too long for the
// fields returns the status of FAPathToSpec, not the length.
int32_t SpecFromModulePath(uint32_t error, const char* path, size_t length, FAFileSpec* spec) {
  if (error == kOsErrModNotFound) return FARecord(nullptr, kStatusNotFound);
  if (error != kOsOk) return FARecordOs(nullptr, error);
  int32_t status = FAPathToSpec(spec, path, true);
  if (status < 0) return status;
  return static_cast<int32_t>(length);
}

}  // namespace

int32_t FAAppSpec(FAFileSpec* spec) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[1025];
  size_t length = 0;
  uint32_t error = OsExecutablePath(path, sizeof path, &length);
  return SpecFromModulePath(error, path, length, spec);
}

int32_t FAModuleSpec(const void* address, FAFileSpec* spec) {
  if (spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  char path[1025];
  size_t length = 0;
  uint32_t error = OsModulePathOf(address, path, sizeof path, &length);
  return SpecFromModulePath(error, path, length, spec);
}

// ---- File types ---------------------------------------------------------------------------------

uint32_t FAFileTypeFromName(const char* name) {
  if (name == nullptr) return 0;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return 0;
  uint32_t type = 0;
  int taken = 0;
  // Each step shifts the earlier characters up one byte, so from the fifth on the oldest drop out
  // of the 32 bits.
  for (const char* p = dot + 1; *p != '\0' && taken < 8; ++p, ++taken) {
    type = (type << 8) | static_cast<uint8_t>(Upper(*p));
  }
  // "a.db" gives 0x44422020. A name that ends with a dot gives four spaces, 0x20202020, which
  // differs from the 0 of a name without a dot.
  for (; taken < 4; ++taken) type = (type << 8) | ' ';
  return type;
}

}  // namespace korva
