// The walk is the plug-in's own field list (records/field_list.h) over an entry made of the table,
// and each item is resolved by the plug-in's own field lookup (records/field_access.h), so kdic
// shows exactly the paths and places the commands use.
#include "kdic/fieldwalk.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "dictionary/archive.h"
#include "korva/status.h"
#include "platform/endian.h"
#include "records/field_access.h"
#include "records/field_list.h"

namespace korva::kdic {
namespace {

// The descriptor that a field-list item names: its last name, looked up in the members of its
// group when it has one, else among all descriptors (the first of that name, as the lookup does).
bool DescriptorOf(const uint8_t* table, size_t size, const FieldPath& path, FieldDescriptor* out) {
  std::vector<uint32_t> names;
  for (int32_t i = 0; i < path.count; ++i) {
    if (IsFieldName(path.elements[i])) names.push_back(path.elements[i]);
  }
  if (names.empty()) return false;
  FieldTableHeader header;
  ReadFieldTableHeader(table, size, &header);
  uint32_t from = 0, to = header.count;
  if (names.size() > 1) {
    for (uint32_t i = 0; i < header.count; ++i) {
      FieldDescriptor g;
      ReadFieldDescriptor(table, size, i, &g);
      if (g.name == names[0] && g.IsGroup()) {
        from = i + 1;
        to = i + 1 + g.Code();
        break;
      }
    }
  }
  for (uint32_t i = from; i < to; ++i) {
    FieldDescriptor d;
    ReadFieldDescriptor(table, size, i, &d);
    if (d.name == names.back() && !d.IsGroup()) {
      *out = d;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string NameText(uint32_t name) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((name >> shift) & 0xFF);
    if (!std::isprint(static_cast<unsigned char>(c))) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", name);
      return hex;
    }
    s += c;
  }
  return s;
}

bool WalkFields(const uint8_t* table, size_t size, std::vector<FieldItem>* items) {
  items->clear();
  if (CheckFieldTable(table, size) != kStatusOk) return false;
  FieldTableHeader header;
  ReadFieldTableHeader(table, size, &header);
  // An entry without keys in front of the table: what the field list walks.
  std::vector<uint8_t> entry(kKeyIndexHeaderSize + size);
  WriteKeyIndexHeader(entry.data(),
                      {static_cast<uint32_t>(entry.size()),
                       static_cast<uint32_t>(kKeyIndexHeaderSize), static_cast<uint32_t>(size), 0});
  std::copy(table, table + size, entry.begin() + kKeyIndexHeaderSize);
  MBHandle block = nullptr;
  if (NewArchiveDictionary(entry.data(), entry.size(), &block) != kStatusOk) return false;
  FieldIterator* it = FieldIteratorCreate(block);
  if (it == nullptr) {
    FreeArchiveDictionary(block);
    return false;
  }
  std::vector<uint8_t> record(header.record_length + 1u);
  const FieldTableView view{table, size};
  bool ok = true;
  FieldPath path;
  while (FieldIteratorNext(it, &path) == 0) {
    char text[kFieldPathTextSize];
    formatFieldPath(&path, text, sizeof text);
    DataPointer dp;
    FieldItem item;
    if (findField(view, record.data(), path, &dp) != kStatusOk ||
        !DescriptorOf(table, size, path, &item.descriptor)) {
      ok = false;
      break;
    }
    item.path = text;
    item.element_path = path;
    item.offset = static_cast<uint32_t>(static_cast<uint8_t*>(dp.address) - record.data());
    items->push_back(item);
  }
  FieldIteratorDispose(it);
  FreeArchiveDictionary(block);
  if (!ok) items->clear();
  return ok;
}

}  // namespace korva::kdic
