/*
 * Opens the field table that follows an archive's KeyIndex and reports its descriptor count,
 * record length and single descriptors, treating an unreadable header as an empty table.
 */
#include "records/field_table.h"

namespace korva {

bool FieldTableOfArchive(const uint8_t* bytes, size_t size, FieldTableView* out) {
  KeyIndexHeader header;
  if (!ReadKeyIndexHeader(bytes, size, &header) || header.key_index_size > size) return false;
  *out = FieldTableView{bytes + header.key_index_size, size - header.key_index_size};
  return true;
}

uint32_t FieldCount(const FieldTableView& table) {
  FieldTableHeader header;
  if (!ReadFieldTableHeader(table.bytes, table.size, &header)) return 0;
  // Relies on a successful header read meaning that size covers the header; otherwise the
  // subtraction would wrap. A header claiming 50 descriptors in bytes that hold 20 gives 20.
  const size_t fit = (table.size - kFieldTableHeaderSize) / kFieldDescriptorSize;
  return header.count < fit ? header.count : static_cast<uint32_t>(fit);
}

uint32_t FieldTableRecordLength(const FieldTableView& table) {
  FieldTableHeader header;
  if (!ReadFieldTableHeader(table.bytes, table.size, &header)) return 0;
  return header.record_length;
}

FieldTableShape ShapeOfFieldTable(const FieldTableView& table) {
  FieldTableHeader header;
  if (!ReadFieldTableHeader(table.bytes, table.size, &header)) return FieldTableShape{0, 0};
  // Must cut the count just as FieldCount does, because findField passes indexes below it to
  // FieldAtReadable, which checks nothing.
  const size_t fit = (table.size - kFieldTableHeaderSize) / kFieldDescriptorSize;
  return FieldTableShape{header.count < fit ? header.count : static_cast<uint32_t>(fit),
                         header.record_length};
}

FieldDescriptor FieldAt(const FieldTableView& table, uint32_t index) {
  FieldDescriptor d{};
  ReadFieldDescriptor(table.bytes, table.size, index, &d);
  return d;
}

}  // namespace korva
