// Field tables built in code for the record tests: a list of descriptors becomes the bytes of a
// FieldTable, and a view on them.
#pragma once

#include <cstdint>
#include <vector>

#include "dictionary/layout.h"
#include "records/field_table.h"

namespace korva {
namespace testing_tables {

// A plain field of value type `code`.
inline FieldDescriptor Field(const char (&name)[5], uint16_t code, uint16_t size, uint16_t offset,
                             uint16_t count = 1) {
  return FieldDescriptor{FourCharCode(name), code, size, offset, count};
}
// A group of `members` descriptors that follow it.
inline FieldDescriptor Group(const char (&name)[5], uint16_t members, uint16_t size,
                             uint16_t offset, uint16_t count) {
  return FieldDescriptor{FourCharCode(name), static_cast<uint16_t>(kFieldGroupBit | members), size,
                         offset, count};
}

struct Table {
  std::vector<uint8_t> bytes;
  FieldTableView View() const { return FieldTableView{bytes.data(), bytes.size()}; }
};

inline Table MakeTable(uint16_t record_length, const std::vector<FieldDescriptor>& fields) {
  Table t;
  t.bytes.resize(FieldTableSize(static_cast<uint16_t>(fields.size())));
  WriteFieldTableHeader(t.bytes.data(), {static_cast<uint16_t>(fields.size()), record_length});
  for (size_t i = 0; i < fields.size(); ++i) {
    WriteFieldDescriptor(t.bytes.data(), static_cast<uint32_t>(i), fields[i]);
  }
  return t;
}

// The bytes of an ArchiveDictionary without keys around `table`.
inline std::vector<uint8_t> ArchiveBytes(const Table& table) {
  std::vector<uint8_t> bytes(kKeyIndexHeaderSize);
  const uint32_t size = static_cast<uint32_t>(table.bytes.size());
  WriteKeyIndexHeader(bytes.data(), {static_cast<uint32_t>(kKeyIndexHeaderSize) + size,
                                     static_cast<uint32_t>(kKeyIndexHeaderSize), size, 0});
  bytes.insert(bytes.end(), table.bytes.begin(), table.bytes.end());
  return bytes;
}

}  // namespace testing_tables
}  // namespace korva
