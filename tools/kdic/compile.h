// The kdic compiler: from a parsed schema to the resources of the two source dictionaries.
//
// For every archive it lays out the record (offsets computed where the schema gives none), makes
// the FieldTable (the data of the archive's 'ozrc' resource in the program source) and the data of
// its 'fdic' resource in the data source: the dbfe header, the record image (the empty record:
// spaces in fields of even type code, zero bytes in fields of odd type code), the key info, and no
// key data. Everything is checked against what the dictionary build can take.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/layout.h"
#include "kdic/schema.h"

namespace korva::kdic {

struct CompiledKey {
  uint32_t id;
  uint16_t length;
  std::vector<KeySegment> segments;
};

struct CompiledArchive {
  uint32_t code = 0;
  std::string description;
  uint16_t record_length = 0;
  std::vector<FieldDescriptor> fields;  // table order, group members after their group
  std::vector<CompiledKey> keys;
  std::vector<uint8_t> field_table;  // 'ozrc' data, native order
  std::vector<uint8_t> source;       // data-source 'fdic' data, big-endian
};

struct CompiledResource {
  uint32_t id;
  std::vector<uint8_t> data;
};

struct CompiledSources {
  std::vector<CompiledArchive> archives;  // schema order
  // The 'fdic' resources of the data source, one per archive, in schema order.
  std::vector<CompiledResource> data_source;
  // The 'ozrc' resources of the program source: one per distinct id, in order of first use.
  std::vector<CompiledResource> program_source;
};

// Compiles `schema`. On success returns true and fills *out. On failure returns false and appends
// one message per error to *errors ("FILE:LINE: archive 'CODE', field 'NAME': what").
bool CompileSchema(const Schema& schema, CompiledSources* out, std::vector<std::string>* errors);

// The empty record of a FieldTable (`field_table`, its bytes): every field filled with its empty
// value by the plug-in's own initRecordFields, groups replicated.
std::vector<uint8_t> EmptyRecord(uint16_t record_length, const std::vector<uint8_t>& field_table);

}  // namespace korva::kdic
