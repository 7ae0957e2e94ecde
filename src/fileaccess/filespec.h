// File specifications: how files are named throughout the library. A FAFileSpec keeps a drive
// letter, a folder path and a file name apart; its full path is drive letter, colon, folder, name.
//
// Paths have the Windows form on every platform: backslash separators, folders ending with a
// backslash, "\\server\share\" for a network folder. (On POSIX the platform layer drops the drive
// and turns the separators at its own boundary, so a file specification behaves the same
// everywhere.)
//
// Every operation records its status as file access's last status (FALastError(nullptr)).
#pragma once

#include <cstdarg>
#include <cstdint>

namespace korva {

// FAFileSpec, 322 bytes, copied by value:
//
//   OFFSET SIZE DESCRIPTION
//   0      2    drive: the drive letter as a character code ('C' = 67); 0 when there is none
//   2      256  folder: the folder path without the drive, ending with a backslash ("\Plugins\"),
//               zero-terminated, at most 255 characters; empty for none. A folder that begins
//               with two backslashes is a network path.
//   258    64   name: the file name, at most 63 characters, zero-terminated
struct FAFileSpec {
  int16_t drive;
  char folder[256];
  char name[64];
};
static_assert(sizeof(FAFileSpec) == 322, "FAFileSpec is 322 bytes");

// ---- Building and splitting specifications ----------------------------------------------------

// Flags of FASetFileSpec: which fields to set.
constexpr uint32_t kFASpecSetDrive = 0x1;    // the drive from `drive`
constexpr uint32_t kFASpecSetFolder = 0x2;   // the folder from `folder` (nullptr empties it)
constexpr uint32_t kFASpecSetName = 0x4;     // the name from `name` (nullptr empties it)
constexpr uint32_t kFASpecFormatName = 0x8;  // without 0x4: the name printf-formatted from `name`
                                             // as the format and the further arguments

// Builds `spec`: copies `base` into it first when one is given, then sets the fields that `flags`
// names. The folder text is copied as given (it should end with a backslash).
// Returns 0, or kStatusOutOfRange when the folder (255) or the name (63 characters) was too long:
// the field then holds the text cut to its size, and a name of 64 characters or more is also
// reported through the report hook (kFAReportNameTooLong, kFAReportNameTooLongText).
// A null `spec`: kStatusBadArgument and nothing else happens. `spec` and `base` may be the same.
int32_t FASetFileSpec(FAFileSpec* spec, const FAFileSpec* base, uint32_t flags, int drive,
                      const char* folder, const char* name, ...);
// As FASetFileSpec, with the format's arguments in `args`.
int32_t FASetFileSpecV(FAFileSpec* spec, const FAFileSpec* base, uint32_t flags, int drive,
                       const char* folder, const char* name, va_list args);

// Splits `path` into `spec`. With `clear`, the file spec is zeroed first. When the second character
// of the path is a colon and the first a letter, that is the drive (kept upper-case) and both are
// skipped; when the
// rest holds a separator, everything up to and including the last one is the folder; what follows
// is the name. '/' is taken as a separator too and stored as '\'. Without `clear`, the drive and
// the folder are left as they were when the path gives none. Returns 0; kStatusOutOfRange when
// the folder or the name was cut to fit its field; kStatusBadArgument for a null spec or path.
int32_t FAPathToSpec(FAFileSpec* spec, const char* path, bool clear);

// Parts of FASpecToPath (0 means all).
constexpr uint32_t kFAPathDrive = 0x1;
constexpr uint32_t kFAPathFolder = 0x2;
constexpr uint32_t kFAPathName = 0x4;
constexpr uint32_t kFAPathFolderWithDrive = 0x3;  // "C:\a\b\"
constexpr uint32_t kFAPathFull = 0x7;             // "C:\a\b\file.dat"

// Writes the path of `spec` into `buffer` (`size` bytes) and returns its length. The drive and
// colon are written when `parts` has 0x1 or 0x2, the drive is set, both fit, and the folder does
// not begin with two backslashes; the folder when `parts` has 0x2 or 0x4; the name when `parts`
// has 0x4. Each piece is cut to the room left, one byte being kept for the terminating zero
// (which is always written when size > 0). kStatusBadArgument for a null spec or buffer.
int32_t FASpecToPath(const FAFileSpec* spec, char* buffer, int32_t size, uint32_t parts);

// ---- Specifications of modules ----------------------------------------------------------------

// The file specification of the executable of the running process (the host, not this library):
// the process's module path, at most 1024 characters, split by FAPathToSpec with clear.
// Returns the path's length; kStatusNotFound when the system cannot name the executable; the
// negated system error when the name query fails; kStatusOutOfRange when the path does not fit a
// file specification. On POSIX the file specification has no drive.
int32_t FAAppSpec(FAFileSpec* spec);

// The file specification of the loaded module (executable or shared library) that holds `address`,
// for instance the library's own (pass the address of one of its functions). Results as
// FAAppSpec; kStatusNotFound when no module holds the address.
int32_t FAModuleSpec(const void* address, FAFileSpec* spec);

// ---- File types -------------------------------------------------------------------------------

// The four-character file type of a name: the characters after the last dot, upper-cased, packed
// with the first in the most significant byte, padded with spaces to four. At most eight are
// taken and only the last four of them remain ("dict" -> 'DICT', "txt" -> 'TXT ',
// "config" -> 'NFIG'). A name without a dot (or a null name) gives 0.
uint32_t FAFileTypeFromName(const char* name);

}  // namespace korva
