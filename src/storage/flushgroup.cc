// Flush groups.
#include "storage/flushgroup.h"

#include "korva/status.h"

namespace korva {
namespace {

// Holds the group's lock for one scope, so the early returns in GroupFlush and GroupEnd release it
// too. With a null lock both ends do nothing.
class GroupLock {
 public:
  explicit GroupLock(FlushGroup* group) : group_(group) {
    if (group_->lock != nullptr) OsCriticalEnter(group_->lock);
  }
  ~GroupLock() {
    if (group_->lock != nullptr) OsCriticalLeave(group_->lock);
  }
  GroupLock(const GroupLock&) = delete;
  GroupLock& operator=(const GroupLock&) = delete;

 private:
  FlushGroup* group_;
};

}  // namespace

int32_t GroupInit(FlushGroup* group) {
  *group = FlushGroup{};
  group->lock = OsCriticalCreate();
  return group->lock != nullptr ? kStatusOk : kStatusOutOfMemory;
}

void GroupRelease(FlushGroup* group) {
  OsCriticalDelete(group->lock);
  *group = FlushGroup{};
}

void GroupBegin(FlushGroup* group) {
  GroupLock lock(group);
  // A nested begin must keep the files the outer level has already remembered.
  if (group->nesting == 0) group->count = 0;
  ++group->nesting;
}

int32_t GroupFlush(FlushGroup* group, BlockFile* file) {
  {
    GroupLock lock(group);
    if (group->nesting > 0) {
      for (int i = 0; i < group->count; ++i) {
        if (group->files[i] == file) return kStatusOk;
      }
      if (group->count < kFlushGroupFiles) {
        group->files[group->count++] = file;
        return kStatusOk;
      }
    }
  }
  // Reached with the lock released, so a slow flush does not hold up other users of the group.
  return BlockFileFlush(file);
}

int32_t GroupEnd(FlushGroup* group) {
  BlockFile* files[kFlushGroupFiles];
  int count = 0;
  {
    GroupLock lock(group);
    if (group->nesting <= 0) return kStatusBadArgument;
    if (--group->nesting > 0) return kStatusOk;
    count = group->count;
    // The list is copied so that the flushes below run without the lock, while other threads may
    // already open the group again.
    for (int i = 0; i < count; ++i) files[i] = group->files[i];
    group->count = 0;
  }
  for (int i = 0; i < count; ++i) {
    int32_t status = BlockFileFlush(files[i]);
    if (status != kStatusOk) return status;
  }
  return kStatusOk;
}

void GroupForget(FlushGroup* group, BlockFile* file) {
  GroupLock lock(group);
  int kept = 0;
  for (int i = 0; i < group->count; ++i) {
    // Closes the gap in place and keeps the flush order: forgetting B in A, B, C leaves A, C.
    // `kept` never passes `i`, so no unread entry is overwritten.
    if (group->files[i] != file) group->files[kept++] = group->files[i];
  }
  group->count = kept;
}

}  // namespace korva
