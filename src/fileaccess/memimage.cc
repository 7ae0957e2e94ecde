// The in-memory image of a file: loading, positions, transfers, size and write-back.
#include "fileaccess/memimage.h"

#include <cstdint>
#include <cstring>

#include "fileaccess/fa_internal.h"
#include "platform/platform.h"

namespace korva {
namespace {

constexpr int64_t kMaxImage = INT32_MAX;

// Makes room for `needed` bytes (growing by half again, so that appends stay linear). False when
// the heap cannot provide it; the image is then unchanged.
bool Reserve(FAHandle* h, int64_t needed) {
  if (needed <= h->image_capacity) return true;
  if (needed > kMaxImage) return false;
  int64_t capacity = static_cast<int64_t>(h->image_capacity) + h->image_capacity / 2;
  if (capacity < needed) capacity = needed;
  if (capacity < 256) capacity = 256;
  if (capacity > kMaxImage) capacity = kMaxImage;
  void* grown = OsRealloc(h->image, static_cast<size_t>(capacity));
  if (grown == nullptr) return false;
  h->image = static_cast<uint8_t*>(grown);
  h->image_capacity = static_cast<int32_t>(capacity);
  return true;
}

}  // namespace

int32_t ImageSetPos(FAHandle* h, int mode, int32_t offset) {
  int64_t base;
  switch (mode) {
    case kFAFromStart:
      base = 0;
      break;
    case kFAFromCurrent:
      base = h->image_pos;
      break;
    case kFAFromEnd:
      base = h->image_size;
      break;
    default:
      return kStatusBadArgument;
  }
  int64_t pos = base + offset;
  if (pos < 0) return kFAStatusNegativePosition;
  if (pos > h->image_size) return kFAStatusBeyondImage;
  h->image_pos = static_cast<int32_t>(pos);
  return kStatusOk;
}

namespace {

// Copies up to `count` bytes at `offset` out of the image; the bytes copied.
// REQUIRES: 0 <= offset <= image_size.
int32_t CopyOut(const FAHandle* h, void* buffer, int32_t count, int32_t offset) {
  int32_t available = h->image_size - offset;
  int32_t n = count < available ? count : available;
  if (n > 0) std::memcpy(buffer, h->image + offset, static_cast<size_t>(n));
  return n;
}

// Copies `count` bytes into the image at `offset`, growing it; records the status and answers
// the bytes taken (all or none). REQUIRES: 0 <= offset <= image_size.
int32_t CopyIn(FAHandle* h, const void* buffer, int32_t count, int32_t offset) {
  int64_t end = static_cast<int64_t>(offset) + count;
  if (end > kMaxImage) {
    FARecord(h, kStatusOutOfRange);
    return 0;
  }
  if (!Reserve(h, end)) {
    // The bytes have nowhere to go: the write ends where the image ends, before its first byte.
    FARecord(h, kStatusEndOfFile);
    return 0;
  }
  std::memcpy(h->image + offset, buffer, static_cast<size_t>(count));
  if (end > h->image_size) h->image_size = static_cast<int32_t>(end);
  h->state |= kFAStateWritten | kFAStateDirty;
  FARecord(h, kStatusOk);
  return count;
}

// Whether `offset` lies in the image (its end included); records the failure when not.
bool InImage(FAHandle* h, int32_t offset) {
  if (offset < 0) {
    FARecord(h, kFAStatusNegativePosition);
    return false;
  }
  if (offset > h->image_size) {
    FARecord(h, kFAStatusBeyondImage);
    return false;
  }
  return true;
}

}  // namespace

int32_t ImageRead(FAHandle* h, void* buffer, int32_t count) {
  int32_t n = CopyOut(h, buffer, count, h->image_pos);
  h->image_pos += n;
  h->transferred = n;
  FARecord(h, n < count ? kStatusEndOfFile : kStatusOk);
  return n;
}

int32_t ImageWrite(FAHandle* h, const void* buffer, int32_t count) {
  h->transferred = 0;
  int32_t n = CopyIn(h, buffer, count, h->image_pos);
  h->image_pos += n;
  h->transferred = n;
  return n;
}

int32_t ImageReadAt(FAHandle* h, void* buffer, int32_t count, int32_t offset) {
  if (!InImage(h, offset)) return 0;
  int32_t n = CopyOut(h, buffer, count, offset);
  FARecord(h, n < count ? kStatusEndOfFile : kStatusOk);
  return n;
}

int32_t ImageWriteAt(FAHandle* h, const void* buffer, int32_t count, int32_t offset) {
  if (!InImage(h, offset)) return 0;
  return CopyIn(h, buffer, count, offset);
}

int32_t ImageSetSize(FAHandle* h, int32_t size) {
  if (size < 0) return kFAStatusNegativePosition;
  if (!Reserve(h, size)) return kStatusOutOfMemory;
  if (size > h->image_size) {
    std::memset(h->image + h->image_size, 0, static_cast<size_t>(size - h->image_size));
  }
  h->image_size = size;
  h->image_pos = size;
  h->state |= kFAStateWritten | kFAStateDirty;
  return kStatusOk;
}

int32_t ImageWriteBack(FAHandle* h) {
  if (h->image == nullptr || (h->open_flags & kFAOpenNoWriteBack) || !(h->state & kFAStateDirty)) {
    return kStatusOk;
  }
  uint32_t done = 0;
  uint32_t error =
      OsFileWriteAt(&h->file, h->image, static_cast<uint32_t>(h->image_size), 0, &done);
  if (error != kOsOk) return FAStatusFromOsError(error);
  if (done < static_cast<uint32_t>(h->image_size)) return kStatusDiskFull;
  return kStatusOk;
}

void ImageFree(FAHandle* h) {
  OsFree(h->image);
  h->image = nullptr;
  h->image_size = 0;
  h->image_pos = 0;
  h->image_capacity = 0;
  h->open_flags &= ~kFAOpenInMemory;
}

int32_t FALoadIntoMemory(FAHandle* h) {
  if (!FAIsHandle(h)) return FARecord(nullptr, kStatusBadArgument);
  if (h->image != nullptr) return FARecord(h, kStatusBadArgument);
  h->open_flags &= ~kFAOpenInMemory;
  int64_t size = 0;
  uint32_t error = OsFileGetSize(&h->file, &size);
  if (error != kOsOk) return FARecordOs(h, error);
  if (size > kMaxImage) return FARecord(h, kStatusOutOfRange);
  uint8_t* image = static_cast<uint8_t*>(OsAlloc(static_cast<size_t>(size)));
  if (image == nullptr) return FARecord(h, kStatusOutOfMemory);
  uint32_t done = 0;
  error = OsFileReadAt(&h->file, image, static_cast<uint32_t>(size), 0, &done);
  if (error != kOsOk || done != static_cast<uint32_t>(size)) {
    OsFree(image);
    return error != kOsOk ? FARecordOs(h, error) : FARecord(h, kStatusEndOfFile);
  }
  h->image = image;
  h->image_size = static_cast<int32_t>(size);
  h->image_capacity = static_cast<int32_t>(size);
  h->image_pos = 0;
  h->open_flags |= kFAOpenInMemory;
  return FARecord(h, kStatusOk);
}

}  // namespace korva
