// Where the stand-in's archives come from: the dictionary entries (ArchiveDictionary bytes, a
// KeyIndex followed by a FieldTable) of every archive of a kdic schema, composed from the two
// source dictionaries that kdic compiles from it exactly as the plug-in's dictionary build joins
// them. The server keeps its records and keys by these entries.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ozr {

// ArchiveDictionary bytes by archive code.
using ArchiveEntries = std::map<uint32_t, std::vector<uint8_t>>;

// Parses and compiles the schema `text` (`file` names it in messages) and composes the entry of
// every archive. Returns true and fills *out; false with a message in *error.
bool EntriesFromSchema(const std::string& text, const std::string& file, ArchiveEntries* out,
                       std::string* error);

}  // namespace ozr
