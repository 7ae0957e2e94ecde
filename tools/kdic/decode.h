// Decoding of dictionary resources for people: every resource of the dictionary and of its two
// sources as a JSON value (kdic dump --json prints it) and as text (kdic dump). Malformed
// resources are decoded as far as they are sound and carry an "error" member saying where they
// stop; nothing is read outside a resource.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace korva::kdic {

// What a resource file is, told by its byte order and its resource types.
enum class FileKind { kDictionary, kDataSource, kProgramSource, kOther };

const char* FileKindName(FileKind kind);

struct Resource {
  uint32_t type;
  uint32_t id;
  std::vector<uint8_t> data;
};

// The kind of a resource file whose headers are big-endian (`big_endian`) and that holds
// `resources`: big-endian is the data source; native with 'ozrc' and no 'fdic' the program source;
// native with 'fdic' or 'DB_N' the dictionary.
FileKind GuessKind(bool big_endian, const std::vector<Resource>& resources);

// The JSON form of one FieldTable ("record_length", "fields": descriptors with their members
// nested under their group).
nlohmann::ordered_json DecodeFieldTable(const uint8_t* table, size_t size);
// The JSON form of one resource of a file of `kind`.
nlohmann::ordered_json DecodeResource(FileKind kind, const Resource& resource);
// The JSON form of a whole file: {"file", "kind", "resources": [...]}.
nlohmann::ordered_json DecodeFile(const std::string& name, FileKind kind,
                                  const std::vector<Resource>& resources);
// The text form of DecodeFile's result.
std::string FileText(const nlohmann::ordered_json& file);

}  // namespace korva::kdic
