// Locked lists: the list header shared by every list of open objects (the engine's open clusters,
// open cursors, open stored files and the block cache's overflow slots). An element is any
// standard-layout structure whose first member is its ListLink. Every list operation runs under
// one process-wide list lock, created on first use; it is always the innermost lock taken and is
// held only inside one list operation.
#pragma once

#include <cstdint>

namespace korva {

// The first member of every list element.
struct ListLink {
  ListLink* next;
};

struct LockedList {
  uint16_t kind;   // set by ListInit: what the list holds
  ListLink* head;  // first element or null
  ListLink* tail;  // last element or null
  uint16_t count;  // number of elements
};

// Kinds of the engine's lists.
constexpr uint16_t kListKindClusters = 1;
constexpr uint16_t kListKindCursors = 2;
constexpr uint16_t kListKindStoredFiles = 3;
constexpr uint16_t kListKindCacheSlots = 4;

// The element whose ListLink is `link` (which must be the element's first member).
template <typename T>
T* ListElement(ListLink* link) {
  return reinterpret_cast<T*>(link);
}

// Sets the kind and clears head, tail and count.
void ListInit(LockedList* list, uint16_t kind);
// Clears the element's link and adds it after the tail; count + 1.
// REQUIRES: `element` is in no list.
void ListAppend(LockedList* list, ListLink* element);
// Adds the element before the head (it becomes the tail of an empty list); count + 1.
// REQUIRES: `element` is in no list.
void ListPushFront(LockedList* list, ListLink* element);
// Unlinks the element, walking from the head, and fixes the tail; count - 1. Returns 0, or
// kStatusNotFound when the element is not in the list (nothing changes then).
int32_t ListRemove(LockedList* list, ListLink* element);
// Removes and returns the head, or null for an empty list.
ListLink* ListPopFront(LockedList* list);
// Copies the source header into the target, clears the source (keeping its kind) and returns the
// head of the taken elements.
ListLink* ListTakeAll(LockedList* target, LockedList* source);
// The element after `element`, or the head when `element` is null; null at the end.
ListLink* ListNext(LockedList* list, ListLink* element);
// The head, or null.
ListLink* ListHead(LockedList* list);

}  // namespace korva
