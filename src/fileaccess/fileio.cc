// Handles of file access: open, close, read, write, position, size and flush, on the system file
// or (in-memory mode) on the image of memimage.cc.
//
// A handle's life:
//
//   FAOpen / FAOpenInto --> open (tag 'FAFH', state 0x1) --FAClose--> closed (tag cleared;
//                                   |                                   a handle of FAOpen freed)
//                                   +--FAClose, system close fails--> tagged, state 0x1 clear;
//                                                                     the next FAClose frees it
#include "fileaccess/fileio.h"

#include <cstdint>
#include <cstring>

#include "fileaccess/fa_internal.h"
#include "fileaccess/memimage.h"
#include "platform/platform.h"

namespace korva {
namespace {

uint32_t AccessOf(uint32_t flags) {
  switch (flags & kFAOpenReadWrite) {
    case kFAOpenRead:
      return kOsAccessRead;
    case kFAOpenWrite:
      return kOsAccessWrite;
    default:
      return kOsAccessRead | kOsAccessWrite;
  }
}

uint32_t ShareOf(uint32_t flags) {
  if ((flags & kFAOpenReadWrite) == kFAOpenRead) return kOsShareRead | kOsShareWrite;
  return kOsShareRead;
}

bool InMemory(const FAHandle* h) {
  return h->image != nullptr;
}

// Opens the system file of the handle's spec with the access and sharing of `flags`.
int32_t OpenSystemFile(FAHandle* h, uint32_t flags) {
  char path[kFAPathRoom];
  FAFullPathOf(&h->spec, path);
  uint32_t error = OsFileOpen(&h->file, path, AccessOf(flags), ShareOf(flags), kOsOpenExisting);
  if (error != kOsOk) return FAStatusFromOsError(error);
  h->state |= kFAStateOpen;
  return kStatusOk;
}

// Makes `h` a tagged record for `spec` and opens its system file (not the image).
int32_t OpenRecord(FAHandle* h, const FAFileSpec* spec, uint32_t flags) {
  std::memset(h, 0, sizeof *h);
  OsFileInit(&h->file);
  h->tag = kFAHandleTag;
  std::memcpy(&h->spec, spec, sizeof h->spec);
  h->open_flags = flags;
  int32_t status = OpenSystemFile(h, flags);
  if (status < 0) h->tag = 0;
  return status;
}

// Positions the handle (file or image). Records nothing.
int32_t Position(FAHandle* h, int mode, int32_t offset) {
  if (InMemory(h)) return ImageSetPos(h, mode, offset);
  int64_t position = 0;
  uint32_t error = OsFileSeek(&h->file, offset, mode, &position);
  if (error != kOsOk) return FAStatusFromOsError(error);
  if (position > INT32_MAX) return kStatusOutOfRange;
  return kStatusOk;
}

// Positions before a transfer, unless (kFAFromCurrent, 0). Records a failure.
bool PositionForTransfer(FAHandle* h, int mode, int32_t offset) {
  if (mode == kFAFromCurrent && offset == 0) return true;
  int32_t status = Position(h, mode, offset);
  if (status == kStatusOk) return true;
  h->transferred = 0;
  FARecord(h, status);
  return false;
}

// The start of a read or a write: checks the handle and the arguments, positions the handle and
// clears the count transferred. False when the call ends there answering 0 bytes: after a failure,
// which is recorded, or for a count of 0.
bool StartTransfer(FAHandle* h, const void* buffer, int32_t count, int mode, int32_t offset) {
  if (!FAIsHandle(h)) {
    FARecord(nullptr, kStatusBadArgument);
    return false;
  }
  if (count < 0 || (count > 0 && buffer == nullptr)) {
    h->transferred = 0;
    FARecord(h, kStatusBadArgument);
    return false;
  }
  if (!PositionForTransfer(h, mode, offset)) return false;
  h->transferred = 0;
  return count != 0;
}

// The start of a positioned read or write: checks the handle and the arguments. False when the
// call ends there answering 0 bytes: after a failure, which is recorded, or for a count of 0.
// Leaves the count transferred alone: threads may read through one handle at once.
bool StartTransferAt(FAHandle* h, const void* buffer, int32_t count) {
  if (!FAIsHandle(h)) {
    FARecord(nullptr, kStatusBadArgument);
    return false;
  }
  if (count < 0 || (count > 0 && buffer == nullptr)) {
    FARecord(h, kStatusBadArgument);
    return false;
  }
  return count != 0;
}

// The outcome of a positioned file transfer of `count` bytes that moved `done`: records the
// system's `error`, or `short_status` when fewer bytes moved without one. Answers the bytes moved.
int32_t EndTransferAt(FAHandle* h, uint32_t error, uint32_t done, int32_t count,
                      int32_t short_status) {
  if (error != kOsOk) {
    FARecordOs(h, error);
  } else if (done < static_cast<uint32_t>(count)) {
    FARecord(h, short_status);
  }
  return static_cast<int32_t>(done);
}

// The end of a file transfer of `count` bytes that moved `done`: records the system's `error`, or
// `short_status` when fewer bytes moved without one. Answers the bytes moved.
int32_t EndTransfer(FAHandle* h, uint32_t error, uint32_t done, int32_t count,
                    int32_t short_status) {
  h->transferred = static_cast<int32_t>(done);
  return EndTransferAt(h, error, done, count, short_status);
}

// The status of a read or write that had to move exactly `count` bytes and moved `moved`.
int32_t ExactOutcome(FAHandle* h, int32_t moved, int32_t count) {
  if (moved == count && count >= 0 && FAIsHandle(h)) return kStatusOk;
  return FALastError(FAIsHandle(h) ? h : nullptr);
}

}  // namespace

// ---- Opening and closing
// --------------------------------------------------------------------------

FAHandle* FAOpen(const FAFileSpec* spec, uint32_t flags) {
  if (spec == nullptr) {
    FARecord(nullptr, kStatusBadArgument);
    return nullptr;
  }
  FAHandle* h = static_cast<FAHandle*>(OsAllocClear(sizeof(FAHandle)));
  if (h == nullptr) {
    FARecord(nullptr, kStatusOutOfMemory);
    return nullptr;
  }
  int32_t status = OpenRecord(h, spec, flags);
  if (status < 0) {
    OsFree(h);
    FARecord(nullptr, status);
    return nullptr;
  }
  h->state |= kFAStateAllocated;
  if (!FAListAdd(h)) {
    OsFileClose(&h->file);
    OsFree(h);
    FARecord(nullptr, kStatusOutOfMemory);
    return nullptr;
  }
  if (flags & kFAOpenInMemory) {
    status = FALoadIntoMemory(h);
    if (status < 0) {
      OsFileClose(&h->file);
      FAListRemove(h);
      h->tag = 0;
      OsFree(h);
      FARecord(nullptr, status);
      return nullptr;
    }
  }
  FARecord(h, kStatusOk);
  return h;
}

int32_t FAOpenInto(FAHandle* handle, const FAFileSpec* spec, uint32_t flags) {
  if (handle == nullptr || spec == nullptr) return FARecord(nullptr, kStatusBadArgument);
  // An open record would lose its system file (and image) if it were opened again.
  if (FAIsHandle(handle) && (handle->state & kFAStateOpen)) {
    return FARecord(nullptr, kStatusBadArgument);
  }
  int32_t status = OpenRecord(handle, spec, flags);
  if (status < 0) {
    handle->last_status = status;
    return FARecord(nullptr, status);
  }
  if (flags & kFAOpenInMemory) {
    status = FALoadIntoMemory(handle);
    if (status < 0) {
      OsFileClose(&handle->file);
      handle->state &= ~kFAStateOpen;
      handle->tag = 0;
      return FARecord(nullptr, status);
    }
  }
  return FARecord(handle, kStatusOk);
}

int32_t FAReopen(FAHandle* h, uint32_t flags) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (InMemory(h)) {
    // The image must reach the file before the file is opened again; on failure nothing changes.
    int32_t status = ImageWriteBack(h);
    if (status < 0) return FARecord(h, status);
    ImageFree(h);
  }
  int32_t status = kStatusOk;
  if (h->state & kFAStateOpen) {
    status = FAStatusFromOsError(OsFileClose(&h->file));
    h->state &= ~kFAStateOpen;
  }
  // kFAStateDirty stays: what was written still has to be flushed to the disk.
  h->open_flags = flags;
  int32_t opened = OpenSystemFile(h, flags);
  if (opened < 0) return FARecord(h, opened);
  if (flags & kFAOpenInMemory) {
    opened = FALoadIntoMemory(h);
    if (opened < 0) return FARecord(h, opened);
  }
  return FARecord(h, status);
}

int32_t FAClose(FAHandle* h) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  int32_t status = kStatusOk;
  if (InMemory(h)) {
    status = ImageWriteBack(h);
    ImageFree(h);
  }
  if (h->state & kFAStateOpen) {
    uint32_t error = OsFileClose(&h->file);
    h->state &= ~kFAStateOpen;
    if (error != kOsOk) {
      // The handle stays allocated and tagged; the next FAClose releases it.
      if (status == kStatusOk) status = FAStatusFromOsError(error);
      return FARecord(h, status);
    }
  }
  h->tag = 0;
  h->last_status = status;
  if (h->state & kFAStateAllocated) {
    FAListRemove(h);
    OsFree(h);
  }
  return FARecord(nullptr, status);
}

// ---- Reading and writing
// --------------------------------------------------------------------------

int32_t FARead(FAHandle* h, void* buffer, int32_t count, int mode, int32_t offset) {
  if (!StartTransfer(h, buffer, count, mode, offset)) return 0;
  if (InMemory(h)) return ImageRead(h, buffer, count);
  uint32_t done = 0;
  uint32_t error = OsFileRead(&h->file, buffer, static_cast<uint32_t>(count), &done);
  return EndTransfer(h, error, done, count, kStatusEndOfFile);
}

int32_t FAWrite(FAHandle* h, const void* buffer, int32_t count, int mode, int32_t offset) {
  if (!StartTransfer(h, buffer, count, mode, offset)) return 0;
  if (InMemory(h)) return ImageWrite(h, buffer, count);
  h->state |= kFAStateWritten | kFAStateDirty;
  uint32_t done = 0;
  uint32_t error = OsFileWrite(&h->file, buffer, static_cast<uint32_t>(count), &done);
  // The system writing fewer bytes without saying why: a full disk is the only cause of that.
  return EndTransfer(h, error, done, count, kStatusDiskFull);
}

int32_t FAReadAt(FAHandle* h, void* buffer, int32_t count, int32_t offset) {
  if (!StartTransferAt(h, buffer, count)) return 0;
  if (InMemory(h)) return ImageReadAt(h, buffer, count, offset);
  uint32_t done = 0;
  uint32_t error = OsFileReadAt(&h->file, buffer, static_cast<uint32_t>(count), offset, &done);
  return EndTransferAt(h, error, done, count, kStatusEndOfFile);
}

int32_t FAWriteAt(FAHandle* h, const void* buffer, int32_t count, int32_t offset) {
  if (!StartTransferAt(h, buffer, count)) return 0;
  if (InMemory(h)) return ImageWriteAt(h, buffer, count, offset);
  h->state |= kFAStateWritten | kFAStateDirty;
  uint32_t done = 0;
  uint32_t error = OsFileWriteAt(&h->file, buffer, static_cast<uint32_t>(count), offset, &done);
  return EndTransferAt(h, error, done, count, kStatusDiskFull);
}

int32_t FAReadExact(FAHandle* h, void* buffer, int32_t count, int mode, int32_t offset) {
  return ExactOutcome(h, FARead(h, buffer, count, mode, offset), count);
}

int32_t FAWriteExact(FAHandle* h, const void* buffer, int32_t count, int mode, int32_t offset) {
  return ExactOutcome(h, FAWrite(h, buffer, count, mode, offset), count);
}

// ---- Position, size, flush
// ------------------------------------------------------------------------

int32_t FASetPos(FAHandle* h, int mode, int32_t offset) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  return FARecord(h, Position(h, mode, offset));
}

int32_t FAGetPos(FAHandle* h) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (InMemory(h)) {
    FARecord(h, kStatusOk);
    return h->image_pos;
  }
  int64_t position = 0;
  uint32_t error = OsFileSeek(&h->file, 0, kFAFromCurrent, &position);
  if (error != kOsOk) return FARecordOs(h, error);
  if (position > INT32_MAX) return FARecord(h, kStatusOutOfRange);
  FARecord(h, kStatusOk);
  return static_cast<int32_t>(position);
}

int32_t FAGetSize(FAHandle* h) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (InMemory(h)) {
    FARecord(h, kStatusOk);
    return h->image_size;
  }
  int64_t size = 0;
  uint32_t error = OsFileGetSize(&h->file, &size);
  if (error != kOsOk) return FARecordOs(h, error);
  if (size > INT32_MAX) return FARecord(h, kStatusOutOfRange);
  FARecord(h, kStatusOk);
  return static_cast<int32_t>(size);
}

int32_t FASetSize(FAHandle* h, int32_t size) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (InMemory(h)) return FARecord(h, ImageSetSize(h, size));
  uint32_t error = OsFileSetSize(&h->file, size);
  if (error != kOsOk) return FARecordOs(h, error);
  h->state |= kFAStateWritten | kFAStateDirty;
  return FARecord(h, kStatusOk);
}

int32_t FAFlush(FAHandle* h) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (!(h->state & kFAStateDirty)) return FARecord(h, kStatusOk);
  if (InMemory(h) && (h->open_flags & kFAOpenNoWriteBack)) {
    // The file itself was not touched: there is nothing of it to flush.
    h->state &= ~kFAStateDirty;
    return FARecord(h, kStatusOk);
  }
  if (InMemory(h)) {
    int32_t status = ImageWriteBack(h);
    if (status < 0) return FARecord(h, status);
  }
  uint32_t error = OsFileFlush(&h->file);
  if (error != kOsOk) return FARecordOs(h, error);
  h->state &= ~kFAStateDirty;
  return FARecord(h, kStatusOk);
}

// ---- Handle facts
// ---------------------------------------------------------------------------------

int32_t FAGetHandleSpec(const FAHandle* h, FAFileSpec* out) {
  if (!FAIsHandle(h) || out == nullptr) return FARecord(nullptr, kStatusBadArgument);
  std::memcpy(out, &h->spec, sizeof *out);
  return FARecord(nullptr, kStatusOk);
}

}  // namespace korva
