// The stand-in's seed data: records described as readable text (company, archive, field path ->
// value text), turned into record bytes through the plug-in's own record code (the empty record
// of the field table, then each value written as field access writes it).
//
// In JSON, the "records" array of the configuration or of the data file it names:
//
//   {"company": 1, "archive": "DBCL", "id": 7, "fields": {"CLCO": "C0001", "CLTE[2]": "..."}}
//
// "id" is optional (the next record id of the archive when absent); the fields are written in the
// order given.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ozr {

struct SeedRecord {
  int32_t company = 0;
  uint32_t archive = 0;
  std::string archive_text;
  int32_t id = 0;                                           // 0: the next record id
  std::vector<std::pair<std::string, std::string>> fields;  // path, value text
};

// Parses the "records" member of the JSON text `text` (absent: none) and appends them to *out.
// Returns false with a message in *error (which quotes no value).
bool ParseSeedRecords(const std::string& text, std::vector<SeedRecord>* out, std::string* error);

// The data of `seed` for the archive whose ArchiveDictionary bytes are `entry`: the empty record,
// then each field written from its text. False with a message in *error when a path is not a
// field path, names no field, or a value is refused.
bool BuildSeedRecord(const std::vector<uint8_t>& entry, const SeedRecord& seed,
                     std::vector<uint8_t>* data, std::string* error);

}  // namespace ozr
