#include <initializer_list>

#include "platform/platform.h"
#include "records/archive_entry.h"
#include "records/field_list.h"

namespace korva {

namespace {

void SetItem(FieldPath* item, std::initializer_list<uint32_t> elements) {
  item->count = 0;
  for (uint32_t e : elements) item->elements[item->count++] = e;
}

// Produces the item from the state: outside a group NAME or NAME[element]; inside a repeated
// group GRUP[g].NAME or GRUP[g].NAME[element] (g taken as 1, and stored so, while it is 0);
// inside a group that is not repeated GRUP.NAME or GRUP.NAME[element].
void ProduceItem(FieldIterator* it) {
  const uint32_t name = it->current.name;
  if (it->group_name == 0) {
    if (it->element != 0) {
      SetItem(&it->item, {name, it->element});
    } else {
      SetItem(&it->item, {name});
    }
    return;
  }
  if (it->group_dimension == 0) {
    if (it->element != 0) {
      SetItem(&it->item, {it->group_name, name, it->element});
    } else {
      SetItem(&it->item, {it->group_name, name});
    }
    return;
  }
  if (it->group_element == 0) it->group_element = 1;
  if (it->element != 0) {
    SetItem(&it->item, {it->group_name, it->group_element, name, it->element});
  } else {
    SetItem(&it->item, {it->group_name, it->group_element, name});
  }
}

// Leaves the current descriptor: on to the next one, one member fewer when inside a group.
void PassDescriptor(FieldIterator* it) {
  ++it->index;
  if (it->group_name != 0 && it->members_left > 0) --it->members_left;
}

// Moves to the next item; sets `end` when the descriptors are exhausted.
void Advance(FieldIterator* it) {
  while (true) {
    if (it->index >= it->count) {
      it->end = kFieldIteratorEnd;
      return;
    }
    it->current = FieldAt(it->table, it->index);
    const FieldDescriptor& d = it->current;
    if (d.IsGroup()) {
      it->group_name = d.name;
      it->members_left = d.Code();
      it->group_dimension = d.element_count >= 2 ? d.element_count : 0;
      it->group_element = 0;
      ++it->index;
      continue;
    }
    if (it->members_left == 0) {
      it->group_name = 0;
      it->group_dimension = 0;
    }
    const bool repeated = it->group_dimension != 0;
    if (d.element_count >= 2) {
      it->element_dimension = d.element_count;
      ++it->element;
      if (it->element <= it->element_dimension) {
        ProduceItem(it);
        return;
      }
      it->element = 0;
      it->element_dimension = 0;
      if (repeated) {
        ++it->group_element;
        if (it->group_element <= it->group_dimension) continue;
        it->group_element = 0;
      }
      PassDescriptor(it);
      continue;
    }
    if (repeated) {
      ++it->group_element;
      if (it->group_element <= it->group_dimension) {
        ProduceItem(it);
        return;
      }
      it->group_element = 0;
      PassDescriptor(it);
      continue;
    }
    ProduceItem(it);
    PassDescriptor(it);
    return;
  }
}

}  // namespace

FieldIterator* FieldIteratorCreate(MBHandle dictionary) {
  auto* it = static_cast<FieldIterator*>(OsAllocClear(sizeof(FieldIterator)));
  if (it == nullptr) return nullptr;
  it->dictionary = dictionary;
  ArchiveEntry entry{dictionary, {}, false};
  LockArchiveEntry(&entry, nullptr);
  it->table = entry.table;
  it->locked = entry.locked;
  it->count = FieldCount(it->table);
  Advance(it);
  return it;
}

int32_t FieldIteratorNext(FieldIterator* iterator, FieldPath* item) {
  if (iterator->end < 0) return iterator->end;
  *item = iterator->item;
  Advance(iterator);
  return 0;
}

void FieldIteratorDispose(FieldIterator* iterator) {
  if (iterator == nullptr) return;
  ArchiveEntry entry{iterator->dictionary, iterator->table, iterator->locked};
  UnlockArchiveEntry(&entry);
  OsFree(iterator);
}

}  // namespace korva
