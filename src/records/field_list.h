// Field lists: the path text of every single field element of an archive, in the form that field
// access accepts. Every element of an array field and every member of every element of a
// repeated group gets its own path. The walk is done by a FieldIterator, which holds its position
// between steps.
//
// The items, in descriptor order:
//
//   FORM                                         ELEMENTS           TEXT
//   a single field                               name               NAME
//   element k of an array field                  name, k            NAME[k]
//   a single member of element g of a repeated   group, g, name     GRUP[g].NAME
//   group (element count 2 or more)
//   element k of an array member of element g    group, g, name, k  GRUP[g].NAME[k]
//   a member of a group of element count 0 or 1  group, name        GRUP.NAME
//   element k of an array member of such a group group, name, k     GRUP.NAME[k]
//
// For a repeated group the order is member after member, and for each member all group elements
// in turn: GRUP[1].A, GRUP[2].A, ..., then GRUP[1].B, .... The fields after a group's members are
// listed as plain fields again. Groups are one level deep.
#pragma once

#include <cstdint>

#include "memory/memblock.h"
#include "records/field_path.h"
#include "records/field_table.h"

namespace korva {

// The iterator's state (its fields are the walk's own; read `item` only through
// FieldIteratorNext).
struct FieldIterator {
  MBHandle dictionary;         // the fetched ArchiveDictionary, locked while the iterator lives
  FieldTableView table;        // its field table
  bool locked;                 // whether the iterator holds the field table locked
  uint32_t count;              // descriptors of the table
  uint32_t index;              // the next descriptor to look at
  FieldDescriptor current;     // the descriptor of the item being produced
  uint32_t group_name;         // the group whose members are walked; 0 outside a group
  uint32_t members_left;       // members of that group still to walk
  uint32_t group_dimension;    // the group's element count when 2 or more, else 0
  uint32_t group_element;      // current group element, 1-based (0 before the first)
  uint32_t element_dimension;  // the current field's element count when 2 or more, else 0
  uint32_t element;            // current element of an array field, 1-based (0: none)
  int32_t end;                 // negative once the walk is over
  FieldPath item;              // the item ready to be handed out
};

// The status FieldIteratorNext answers once the walk is over.
constexpr int32_t kFieldIteratorEnd = -1;

// Creates an iterator over the ArchiveDictionary `dictionary` (a fetched block, which stays the
// caller's): locks its field table and moves to the first item (when there is none the walk is
// over before the first step). Returns the iterator, or nullptr when no memory is available (the
// block is then left as it was). The caller disposes of it with FieldIteratorDispose.
FieldIterator* FieldIteratorCreate(MBHandle dictionary);
// Hands out the next item: 0 and *item filled, or kFieldIteratorEnd once the walk is over.
int32_t FieldIteratorNext(FieldIterator* iterator, FieldPath* item);
// Unlocks the dictionary's field table and frees the iterator. nullptr is ignored.
void FieldIteratorDispose(FieldIterator* iterator);

// Lists the field paths of the archive named in the header of the RecordBuffer `record` (only its
// archive code is used; there is no header check). For each item, up to `capacity`: its text cut
// to entry_width - 1 characters and a zero byte goes to entry `count` of `names` (entries of
// entry_width bytes), and 0 to entry `count` of `integers`. Returns the count of paths written.
// *status = 0, or the negative status of the dictionary when the archive has no entry (count 0).
// When the iterator cannot be created the count is 0 and the status 0.
// REQUIRES: record holds 36 readable bytes; names holds capacity x entry_width bytes and integers
// capacity longs.
int32_t listFieldPaths(int32_t* status, const uint8_t* record, char* names, int32_t entry_width,
                       int32_t* integers, int32_t capacity);

}  // namespace korva
