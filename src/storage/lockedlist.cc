// Locked lists under the one process-wide list lock.
#include "storage/lockedlist.h"

#include "korva/status.h"
#include "platform/platform.h"

namespace korva {
namespace {

// The list lock, created on the first list operation and kept until the process ends. Should the
// system give no critical section, the operations run unguarded rather than fail: they are short
// and the engine's block lock already serialises its own users.
OsCritical* ListLockInstance() {
  static OsCritical* const lock = OsCriticalCreate();  // made once, by the first caller
  return lock;
}

class ListLock {
 public:
  ListLock() : lock_(ListLockInstance()) {
    if (lock_ != nullptr) OsCriticalEnter(lock_);
  }
  ~ListLock() {
    if (lock_ != nullptr) OsCriticalLeave(lock_);
  }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  OsCritical* lock_;
};

}  // namespace

void ListInit(LockedList* list, uint16_t kind) {
  ListLock lock;
  list->kind = kind;
  list->head = nullptr;
  list->tail = nullptr;
  list->count = 0;
}

void ListAppend(LockedList* list, ListLink* element) {
  ListLock lock;
  element->next = nullptr;
  if (list->tail != nullptr) {
    list->tail->next = element;
  } else {
    list->head = element;
  }
  list->tail = element;
  ++list->count;
}

void ListPushFront(LockedList* list, ListLink* element) {
  ListLock lock;
  element->next = list->head;
  list->head = element;
  if (list->tail == nullptr) list->tail = element;
  ++list->count;
}

int32_t ListRemove(LockedList* list, ListLink* element) {
  ListLock lock;
  ListLink* before = nullptr;
  for (ListLink* e = list->head; e != nullptr; before = e, e = e->next) {
    if (e != element) continue;
    if (before != nullptr) {
      before->next = e->next;
    } else {
      list->head = e->next;
    }
    if (list->tail == e) list->tail = before;
    e->next = nullptr;
    --list->count;
    return kStatusOk;
  }
  return kStatusNotFound;
}

ListLink* ListPopFront(LockedList* list) {
  ListLock lock;
  ListLink* head = list->head;
  if (head == nullptr) return nullptr;
  list->head = head->next;
  if (list->head == nullptr) list->tail = nullptr;
  head->next = nullptr;
  --list->count;
  return head;
}

ListLink* ListTakeAll(LockedList* target, LockedList* source) {
  ListLock lock;
  *target = *source;
  source->head = nullptr;
  source->tail = nullptr;
  source->count = 0;
  return target->head;
}

ListLink* ListNext(LockedList* list, ListLink* element) {
  ListLock lock;
  return element == nullptr ? list->head : element->next;
}

ListLink* ListHead(LockedList* list) {
  ListLock lock;
  return list->head;
}

}  // namespace korva
