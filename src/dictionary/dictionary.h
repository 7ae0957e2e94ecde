// The data dictionary: the process-wide open dictionary and its read operations.
//
// The dictionary is one resource file, "Korva4Dext.dict", in the Plugins folder beside the host's
// executable (or the file the host names). OpenDictionary opens it at start-up, building it first
// from the two sources "DSKorva.kdic" and "KorvaDic.kdic" when it is missing (build.h);
// CloseDictionary closes it at shut-down. While it is open, GetArchiveDictionary fetches one
// archive's entry, which the caller locks, reads (archive.h), unlocks and frees within one
// operation. Layouts: layout.h and docs/dictionary-format.md.
//
// States:
//   closed           at load; after CloseDictionary; after an OpenDictionary that failed
//   open read only   after OpenDictionary found the dictionary
//   open read/write  after OpenDictionary built it
// With the dictionary closed every fetch fails with kStatusBadArgument.
//
// The open dictionary is process-wide state (dictionary/state.cc) shared by all commands without
// a lock: the host calls one command at a time.
#pragma once

#include <cstdint>

#include "dictionary/archive.h"
#include "fileaccess/filespec.h"

namespace korva {

constexpr char kDictionaryFileName[] = "Korva4Dext.dict";
constexpr char kDataSourceFileName[] = "DSKorva.kdic";
constexpr char kProgramSourceFileName[] = "KorvaDic.kdic";
// The longest path OpenDictionary takes, in characters.
constexpr size_t kDictionaryPathMax = 511;

// Fetches the entry of `archive` (its 'fdic' resource, found through the map, else by scanning the
// file from its start) and checks it. On success returns 0 and stores in *out a new, unlocked
// entry that the caller owns (FreeArchiveDictionary). On failure stores nullptr and returns
// kStatusNotFound (no such archive), kStatusBadArgument (the dictionary is not open),
// kStatusOutOfRange (the entry is malformed), kStatusOutOfMemory, or a file error.
// REQUIRES: out != nullptr.
int32_t GetArchiveDictionary(uint32_t archive, MBHandle* out);

// Lends the entry of `archive`: the same entry as GetArchiveDictionary would fetch, kept by the
// dictionary between operations, so that a later lending of the same archive reads no file and
// allocates nothing. On success returns 0 and stores in *out an unlocked entry that stays the
// dictionary's: the caller locks, reads and unlocks it as a fetched one, never frees or changes its
// ArchiveDictionary bytes (the run-time slots are set at every lock, as ever), and hands it back
// with ReturnArchiveDictionary at the end of its operation. On failure stores nullptr and returns
// GetArchiveDictionary's status (a failure is not kept: the next lending asks the file again).
// The kept entries are dropped when the dictionary opens or closes, so that an entry never
// outlives the file it came from. An entry lent out is never replaced; when every kept entry is
// lent out at once, the entry is fetched for this lending alone and freed when it comes back.
// REQUIRES: out != nullptr.
int32_t LendArchiveDictionary(uint32_t archive, MBHandle* out);

// Hands back an entry from LendArchiveDictionary (frees it when the dictionary no longer keeps
// it). nullptr is ignored.
void ReturnArchiveDictionary(MBHandle entry);

// Drops every kept entry that is not lent out (one lent out is freed when it comes back). Called
// when the dictionary opens or closes.
void DropArchiveDictionaries();

// Opens the dictionary. `path`, when given and naming an existing file, is the dictionary;
// otherwise (no path, a path naming no file, or one that cannot name a file: more than
// kDictionaryPathMax characters, or too long for a file specification) the dictionary is
// PluginsFolderSpec(kDictionaryFileName). An existing dictionary is
// opened read only when `open_existing` is non-zero; a missing one (or any one, when
// `open_existing` is 0) is built from the sources first, printing its progress on standard output
// (build.h), and then opened for reading and writing. Returns 0, or the status of what failed
// (see build.h for the build's own); the dictionary is then closed, except after a build that
// went part of the way (the dictionary then stays open with what it holds).
// When the dictionary is already open, returns 0 at once and leaves it as it is.
int32_t OpenDictionary(int32_t open_existing, const char* path);

// Closes the dictionary (its map is written back when it changed). Returns SRCloseResFile's
// status; kStatusBadArgument when it is not open.
int32_t CloseDictionary();

// Whether the dictionary is open.
bool IsDictionaryOpen();

// The file specification of the file `name` in the folder "Plugins" beside the host's executable:
// the executable's path without its name, then "\Plugins\" and `name`. For an executable path
// without any backslash: the executable's file specification with its name replaced by `name`.
// Returns 0 and fills *out; or the failure of FAAppSpec, or kStatusOutOfRange when the result does
// not fit a file specification (*out is then unspecified).
int32_t PluginsFolderSpec(const char* name, FAFileSpec* out);

// Makes PluginsFolderSpec start from `spec` (copied) in place of the host executable's
// file specification, for tests and for tools that build a dictionary in a folder of their choice;
// nullptr returns to FAAppSpec.
void SetHostExecutableSpec(const FAFileSpec* spec);

}  // namespace korva
