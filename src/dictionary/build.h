// The dictionary build: the dictionary made from its two sources when it is missing.
//
// For every 'fdic' resource of the data source "DSKorva.kdic" (in file order, n counting from 1)
// the build makes the archive's KeyIndex (compose.h), loads the archive's FieldTable (the 'ozrc'
// resource 'OZ' + the code's last two characters) from the program source "KorvaDic.kdic", joins
// the two and adds the result as the dictionary's 'fdic' resource, id = the archive code. Then it
// writes the dbnames resource, closes the dictionary and opens it again for reading and writing.
//
// It prints on standard output, exactly (n the ordinal, S a status, L the 'ozrc' data length, 0
// when there is none):
//
//   SITUATION                               LINE                                    OUTCOME
//   the dictionary is missing               "need create!\n"                        build
//   creating the dictionary fails           "err: S in SRCreateResFile\n\n"         S, nothing open
//   opening the new dictionary fails        "err: S in SROpenResFile\n\n"           S, nothing open
//   the working areas cannot be allocated   "Memoria insufficiente\n"               -1, open, empty
//   a source file is missing                "Non posso creare il dictionary:        -1, dictionary
//                                            mancano i file di partenza!\n"         closed, deleted
//   the data source does not open           "Problemi con l'apertura di             goes on: no
//                                            DSKorva.kdic (S)\n"                    archive, S
//   the program source does not open        "Problemi con l'apertura di             S, open, empty
//                                            KorvaDic.kdic (S)\n"
//   per source resource                     "n: 'CODE', len: L"
//     the archive has no 'ozrc' resource    "\t----- Equivalent OZR does not exist\n"   skipped
//     its 'ozrc' resource cannot be loaded  "\terr: S in SRLoadResource\n"        skipped, S
//     the resource is added                 "\n"
//     adding it fails                       "err: S in makemyresource\n\n"          the walk ends
//   a KeyIndex cannot be built              "n: **** ERRORE S ****\n"               skipped
//   end of the walk                         "err: S\n\n" (S 0 at the end)
//   the dbnames resource                    "err: S in dbnames resources\n\n"
//   its block cannot be allocated           "Memory!\n"                             out of memory
//
// A KeyIndex cannot be built (the archive is skipped, its line printed, the walk goes on) when
// the source resource is shorter than its 116-byte dbfe or longer than the 10,000-byte remainder
// area after it, when its sizes put the key info outside the resource, when a key runs past the key
// info, when the keys need more than the 2,000-byte key index, or when 500 archives were built
// already; when the source cannot be read, its read status is printed the same way (and becomes
// the build's result, see BuildDictionary). Enlarging an 'ozrc' block fails like adding the
// resource. An archive is listed in dbnames once its 'fdic' resource was added. The build never
// ends the process.
#pragma once

#include <cstdint>

#include "memory/memblock.h"
#include "resources/resfile.h"

namespace korva {

// The working areas of one build (compose.h gives their sizes); they belong to the build.
struct BuildAreas {
  uint8_t* remainder;  // kSourceRemainderSize bytes, zeroed
  uint8_t* key_index;  // kKeyIndexAreaSize bytes
  uint8_t* archives;   // kArchiveListSize bytes
};

// Builds the KeyIndex of the data-source resource whose header the walk has just read (`header`,
// the file positioned on its data) into areas->key_index, reading the resource into the dbfe and
// areas->remainder. Returns the KeyIndex size (16 or more); kStatusOutOfRange for a resource that
// does not fit the areas or whose sizes or keys do not lie inside it (see above); the read's
// failure.
int32_t BuildKeyIndex(SRFile* source, const SRHeader* header, BuildAreas* areas);

// Adds the bytes of `block` as the resource (type, id) of `file`, through a record made in a fixed
// block (SRAddResourceBytes). `name` is ignored. Returns 0; -1 when the record's block cannot be
// allocated; SRAddResource's failure.
int32_t makemyresource(MBHandle block, uint32_t type, uint32_t id, const char* name, SRFile* file);

// The build proper, into the open, empty dictionary `dictionary` (file specification `spec`), from the
// sources `data_source` and `program_source`: steps from the opening of the sources to the
// reopening of the dictionary, printing as above. Returns 0 only when the dictionary holds every
// archive the sources describe (those without an 'ozrc' resource, or whose source resource does
// not fit, are none of them), its dbnames resource and its map. Otherwise the first failure: the
// data source's open status, the program source's open status (the walk then did not run and the
// dictionary is left open and empty), a source read or an 'ozrc' load that failed (the archive
// was skipped), a failed walk or add (the walk ended there), kStatusOutOfMemory when the dbnames
// block could not be allocated, the add of dbnames, the close that writes the map; or the status
// of reopening the dictionary (it is then closed). The dictionary keeps what was written before a
// failure, and the lines printed are the same whatever the result.
// REQUIRES: `dictionary` open for reading and writing; `areas` allocated.
int32_t BuildDictionary(SRFile* dictionary, const FAFileSpec* spec, const FAFileSpec* data_source,
                        const FAFileSpec* program_source, BuildAreas* areas);

}  // namespace korva
