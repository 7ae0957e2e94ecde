#include "kdic/fieldwalk.h"

#include <cctype>
#include <cstdio>

#include "korva/status.h"

namespace korva::kdic {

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
  // One plain field, at `base` (the offset of its group element, or 0), under `prefix`.
  auto field = [items](const FieldDescriptor& d, const std::string& prefix, uint32_t extra) {
    const std::string name = prefix + NameText(d.name);
    if (d.element_count < 2) {
      items->push_back({name, d, d.offset + extra});
      return;
    }
    for (uint32_t k = 0; k < d.element_count; ++k) {
      items->push_back({name + "[" + std::to_string(k + 1) + "]", d,
                        d.offset + extra + k * uint32_t{d.element_size}});
    }
  };
  for (uint32_t i = 0; i < header.count; ++i) {
    FieldDescriptor d;
    ReadFieldDescriptor(table, size, i, &d);
    if (!d.IsGroup()) {
      field(d, "", 0);
      continue;
    }
    const uint32_t members = d.Code();
    for (uint32_t m = i + 1; m <= i + members; ++m) {
      FieldDescriptor member;
      ReadFieldDescriptor(table, size, m, &member);
      if (d.element_count < 2) {
        field(member, NameText(d.name) + ".", 0);
        continue;
      }
      for (uint32_t g = 0; g < d.element_count; ++g) {
        field(member, NameText(d.name) + "[" + std::to_string(g + 1) + "].",
              g * uint32_t{d.element_size});
      }
    }
    i += members;
  }
  return true;
}

}  // namespace korva::kdic
