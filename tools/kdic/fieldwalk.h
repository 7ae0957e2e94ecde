// The field paths of a FieldTable, one per single field element, as the plug-in's field list
// produces them (records/field_list.h): descriptor order; an array field gives NAME[1] ...
// NAME[n]; the members of a repeated group come member after member, each one for every group
// element in turn (GRUP[1].A, GRUP[2].A, ..., GRUP[1].B, ...), an array member giving all its
// elements for one group element before the next (GRUP[1].Y[1], GRUP[1].Y[2], GRUP[2].Y[1], ...).
// The members of a group that does not repeat (element count 0 or 1) are named GRUP.NAME. Each
// item's offset is where the plug-in's field lookup puts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/layout.h"
#include "records/field_path.h"

namespace korva::kdic {

struct FieldItem {
  std::string path;            // e.g. "GRUP[2].NAME[3]"
  FieldPath element_path;      // the same, parsed
  FieldDescriptor descriptor;  // the plain field's descriptor
  uint32_t offset;             // of this element in the record
};

// The items of the FieldTable at `table` (`size` bytes). Returns false, with *items empty, when the
// table fails CheckFieldTable (or memory is short).
bool WalkFields(const uint8_t* table, size_t size, std::vector<FieldItem>* items);

// The four characters of a name, or its value in hexadecimal when they are not printable.
std::string NameText(uint32_t name);

}  // namespace korva::kdic
