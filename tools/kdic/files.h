// kdic's files: reading any resource file of the dictionary family, writing the two sources, and
// finding one archive's field table in a dictionary, a program source or a schema. Paths are the
// machine's own (relative ones are taken from the current folder). The files are read and written
// through the plug-in's resource-file layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdic/compile.h"
#include "kdic/decode.h"

namespace korva::kdic {

// Reads every live resource of the resource file at `path` in file order (bookkeeping and deleted
// records left out) and tells whether its headers are big-endian. Returns false with a message.
bool LoadResourceFile(const std::string& path, bool* big_endian, std::vector<Resource>* out,
                      std::string* error);

// Writes "DSKorva.kdic" (big-endian, one 'fdic' resource per archive) and "KorvaDic.kdic" (native
// order, one 'ozrc' resource per field table) into the folder `folder`, replacing files of those
// names. Returns false with a message.
bool WriteSources(const CompiledSources& sources, const std::string& folder, std::string* error);

// The FieldTable of `archive` from `path`: a dictionary (its 'fdic' entry), a program source (the
// archive's 'ozrc' resource) or a schema text. Returns false with a message.
bool LoadFieldTable(const std::string& path, uint32_t archive, std::vector<uint8_t>* table,
                    std::string* error);

// Reads a whole text file. False when it cannot be read.
bool ReadTextFile(const std::string& path, std::string* text);

// Parses and compiles the schema at `path`; false with the messages in *errors.
bool CompileSchemaFile(const std::string& path, CompiledSources* out,
                       std::vector<std::string>* errors);

}  // namespace korva::kdic
