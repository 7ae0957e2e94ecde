// Growable byte buffers on a relocatable block.
#include "memory/buffer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "korva/status.h"
#include "platform/platform.h"

namespace korva {
namespace {

constexpr int32_t kMaxStep = 65535;
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();

bool HasBlock(const BFBuffer* buffer) {
  return buffer != nullptr && buffer->block != nullptr;
}

int32_t StepOf(const BFBuffer* buffer) {
  return buffer->step == 0 ? kBFDefaultStep : static_cast<int32_t>(buffer->step);
}

// Makes the capacity at least `needed` (rule 1 of the header). On failure nothing changes.
int32_t Reserve(BFBuffer* buffer, int64_t needed) {
  if (needed <= buffer->capacity) return kStatusOk;
  if (needed > kMaxSize) return kStatusOutOfMemory;
  const int64_t step = StepOf(buffer);
  int64_t capacity = (needed + step - 1) / step * step;
  if (capacity > kMaxSize) capacity = kMaxSize;
  const int32_t status = MBSetSizeClear(buffer->block, static_cast<size_t>(capacity));
  if (status != kStatusOk) return status;
  buffer->capacity = static_cast<int32_t>(capacity);
  return kStatusOk;
}

// The block's bytes, locked for one operation; unlocks when it goes.
class LockedBytes {
 public:
  explicit LockedBytes(MBHandle block)
      : block_(block), bytes_(static_cast<unsigned char*>(MBLock(block))) {}
  ~LockedBytes() { MBUnlock(block_); }
  LockedBytes(const LockedBytes&) = delete;
  LockedBytes& operator=(const LockedBytes&) = delete;
  unsigned char* get() const { return bytes_; }

 private:
  MBHandle block_;
  unsigned char* bytes_;
};

// Fills the gap of `n` bytes at `offset` (already opened) from `source`, which may lie inside the
// buffer's own bytes: its part at or after `offset` has moved up by n with the opening.
void FillGap(unsigned char* base, int32_t length_before, int32_t offset, const void* source,
             int32_t n) {
  unsigned char* gap = base + offset;
  if (source == nullptr) {
    std::memset(gap, 0, static_cast<size_t>(n));
    return;
  }
  const uintptr_t s = reinterpret_cast<uintptr_t>(source);
  const uintptr_t b = reinterpret_cast<uintptr_t>(base);
  if (s < b || s >= b + static_cast<uintptr_t>(length_before)) {
    std::memcpy(gap, source, static_cast<size_t>(n));
    return;
  }
  const int64_t from = static_cast<int64_t>(s - b);  // offset of the source before the opening
  int64_t before = offset - from;                    // source bytes that did not move
  if (before < 0) before = 0;
  if (before > n) before = n;
  if (before > 0) std::memmove(gap, base + from, static_cast<size_t>(before));
  if (before < n) {
    const int64_t moved_from = (from > offset ? from : offset) + n;
    std::memmove(gap + before, base + moved_from, static_cast<size_t>(n - before));
  }
}

// A formatted text: in a small array when it fits, else in a block of the heap.
class FormattedText {
 public:
  FormattedText() = default;
  ~FormattedText() {
    if (text_ != small_) OsFree(text_);
  }
  FormattedText(const FormattedText&) = delete;
  FormattedText& operator=(const FormattedText&) = delete;

  // Formats; returns 0, kStatusBadArgument or kStatusOutOfMemory.
  int32_t Format(const char* format, va_list args) {
    if (format == nullptr) return kStatusBadArgument;
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small_, sizeof small_, format, args);
    int32_t status = kStatusOk;
    if (n < 0) {
      status = kStatusBadArgument;
    } else if (static_cast<size_t>(n) >= sizeof small_) {
      char* big = static_cast<char*>(OsAlloc(static_cast<size_t>(n) + 1));
      if (big == nullptr) {
        status = kStatusOutOfMemory;
      } else {
        std::vsnprintf(big, static_cast<size_t>(n) + 1, format, again);
        text_ = big;
      }
    }
    va_end(again);
    if (status == kStatusOk) length_ = n;
    return status;
  }
  const char* text() const { return text_; }
  int32_t length() const { return length_; }

 private:
  char small_[256] = {};
  char* text_ = small_;
  int32_t length_ = 0;
};

// Checks that offset ... offset + n lies inside the bytes in use.
int32_t CheckRange(const BFBuffer* buffer, int32_t offset, int32_t n) {
  if (offset < 0 || n < 0 || static_cast<int64_t>(offset) + n > buffer->length) {
    return kStatusOutOfRange;
  }
  return kStatusOk;
}

}  // namespace

int32_t BFNew(BFBuffer* buffer, int32_t capacity, int32_t step) {
  if (buffer == nullptr || step < 0 || step > kMaxStep || capacity < 0) return kStatusBadArgument;
  MBHandle block = MBNewClear(static_cast<size_t>(capacity));
  if (block == nullptr) {
    *buffer = BFBuffer{};
    return kStatusOutOfMemory;
  }
  *buffer = BFBuffer{block, capacity, 0, static_cast<uint16_t>(step == 0 ? kBFDefaultStep : step)};
  return kStatusOk;
}

void BFDispose(BFBuffer* buffer) {
  if (buffer == nullptr) return;
  MBDispose(buffer->block);
  buffer->block = nullptr;
  buffer->capacity = 0;
  buffer->length = 0;
}

bool BFIsValid(const BFBuffer* buffer) {
  return HasBlock(buffer);
}

int32_t BFAppend(BFBuffer* buffer, const void* bytes, int32_t n) {
  if (!HasBlock(buffer) || n < 0) return kStatusBadArgument;
  const int32_t offset = buffer->length;
  const int32_t status = Reserve(buffer, static_cast<int64_t>(offset) + n);
  if (status != kStatusOk) return status;
  if (n > 0) {
    LockedBytes base(buffer->block);
    if (bytes == nullptr) {
      std::memset(base.get() + offset, 0, static_cast<size_t>(n));
    } else {
      // The destination lies past the bytes in use, so a source inside them cannot overlap it.
      std::memmove(base.get() + offset, bytes, static_cast<size_t>(n));
    }
  }
  buffer->length = offset + n;
  return offset;
}

int32_t BFInsert(BFBuffer* buffer, int32_t offset, const void* bytes, int32_t n) {
  if (!HasBlock(buffer) || n < 0) return kStatusBadArgument;
  if (n == 0) return kStatusOk;
  const int32_t length = buffer->length;
  if (offset < 0) offset = length;
  if (offset > length) return kStatusOutOfRange;
  const int32_t status = Reserve(buffer, static_cast<int64_t>(length) + n);
  if (status != kStatusOk) return status;
  LockedBytes base(buffer->block);
  std::memmove(base.get() + offset + n, base.get() + offset, static_cast<size_t>(length - offset));
  FillGap(base.get(), length, offset, bytes, n);
  buffer->length = length + n;
  return kStatusOk;
}

int32_t BFAppendByte(BFBuffer* buffer, uint8_t byte, bool only_if_last_differs) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  if (only_if_last_differs && buffer->length > 0) {
    LockedBytes base(buffer->block);
    if (base.get()[buffer->length - 1] == byte) return 0;
  }
  const int32_t offset = BFAppend(buffer, &byte, 1);
  return offset < 0 ? offset : 1;
}

int32_t BFPadToMultiple(BFBuffer* buffer, int32_t n) {
  if (!HasBlock(buffer) || n < 1) return kStatusBadArgument;
  const int32_t rest = buffer->length % n;
  if (rest == 0) return kStatusOk;
  const int32_t offset = BFAppend(buffer, nullptr, n - rest);
  return offset < 0 ? offset : kStatusOk;
}

int32_t BFAppendFormatV(BFBuffer* buffer, const char* format, va_list args) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  FormattedText text;
  const int32_t status = text.Format(format, args);
  if (status != kStatusOk) return status;
  return BFAppend(buffer, text.text(), text.length());
}

int32_t BFAppendFormat(BFBuffer* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = BFAppendFormatV(buffer, format, args);
  va_end(args);
  return result;
}

int32_t BFInsertFormatV(BFBuffer* buffer, int32_t offset, const char* format, va_list args) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  if (offset > buffer->length) return kStatusOutOfRange;
  FormattedText text;
  const int32_t status = text.Format(format, args);
  if (status != kStatusOk) return status;
  return BFInsert(buffer, offset, text.text(), text.length());
}

int32_t BFInsertFormat(BFBuffer* buffer, int32_t offset, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t result = BFInsertFormatV(buffer, offset, format, args);
  va_end(args);
  return result;
}

int32_t BFCopy(BFBuffer* destination, const BFBuffer* source) {
  if (!HasBlock(destination) || !HasBlock(source)) return kStatusBadArgument;
  if (destination == source || destination->block == source->block) return kStatusOk;
  const int32_t status = Reserve(destination, source->length);
  if (status != kStatusOk) return status;
  if (source->length > 0) {
    LockedBytes to(destination->block);
    LockedBytes from(source->block);
    std::memcpy(to.get(), from.get(), static_cast<size_t>(source->length));
  }
  destination->length = source->length;
  return kStatusOk;
}

int32_t BFCapacity(const BFBuffer* buffer) {
  return HasBlock(buffer) ? buffer->capacity : kStatusBadArgument;
}

int32_t BFLength(const BFBuffer* buffer) {
  return HasBlock(buffer) ? buffer->length : kStatusBadArgument;
}

int32_t BFSetLength(BFBuffer* buffer, int32_t n) {
  if (!HasBlock(buffer) || n < 0 || n > buffer->capacity) return kStatusBadArgument;
  const int32_t old = buffer->length;
  buffer->length = n;
  return old;
}

int32_t BFSetCapacity(BFBuffer* buffer, int32_t n) {
  if (!HasBlock(buffer) || n < 0) return kStatusBadArgument;
  if (n != buffer->capacity) {
    const int32_t status = MBSetSizeClear(buffer->block, static_cast<size_t>(n));
    if (status != kStatusOk) return status;
    buffer->capacity = n;
  }
  if (buffer->length > n) buffer->length = n;
  return buffer->length;
}

int32_t BFSetStep(BFBuffer* buffer, int32_t step) {
  if (!HasBlock(buffer) || step < 0 || step > kMaxStep) return kStatusBadArgument;
  const int32_t old = StepOf(buffer);
  if (step != 0) buffer->step = static_cast<uint16_t>(step);
  return old;
}

int32_t BFClear(BFBuffer* buffer) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  const int32_t status = MBSetSize(buffer->block, 0);
  if (status != kStatusOk) return status;
  buffer->capacity = 0;
  buffer->length = 0;
  return kStatusOk;
}

int32_t BFDelete(BFBuffer* buffer, int32_t offset, int32_t n, bool give_back) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  if (offset < 0 || offset > buffer->length) return kStatusOutOfRange;
  if (n <= 0) return kStatusOk;
  if (static_cast<int64_t>(offset) + n > buffer->length) return kStatusOutOfRange;
  {
    LockedBytes base(buffer->block);
    std::memmove(base.get() + offset, base.get() + offset + n,
                 static_cast<size_t>(buffer->length - offset - n));
  }
  buffer->length -= n;
  const int32_t step = StepOf(buffer);
  const int32_t free_bytes = buffer->capacity - buffer->length;
  if (give_back && free_bytes > step) {
    const int32_t capacity = buffer->length + free_bytes % step;
    // Shrinking cannot fail for want of memory; should it fail, the capacity simply stays.
    if (MBSetSize(buffer->block, static_cast<size_t>(capacity)) == kStatusOk) {
      buffer->capacity = capacity;
    }
  }
  return kStatusOk;
}

int32_t BFWrite(BFBuffer* buffer, int32_t offset, const void* bytes, int32_t n) {
  if (!HasBlock(buffer) || bytes == nullptr) return kStatusBadArgument;
  const int32_t status = CheckRange(buffer, offset, n);
  if (status != kStatusOk) return status;
  if (n > 0) {
    LockedBytes base(buffer->block);
    std::memmove(base.get() + offset, bytes, static_cast<size_t>(n));
  }
  return kStatusOk;
}

int32_t BFRead(const BFBuffer* buffer, int32_t offset, void* out, int32_t n) {
  if (!HasBlock(buffer) || out == nullptr) return kStatusBadArgument;
  const int32_t status = CheckRange(buffer, offset, n);
  if (status != kStatusOk) return status;
  if (n > 0) {
    LockedBytes base(buffer->block);
    std::memmove(out, base.get() + offset, static_cast<size_t>(n));
  }
  return kStatusOk;
}

int32_t BFFill(BFBuffer* buffer, int32_t offset, uint8_t byte, int32_t n) {
  if (!HasBlock(buffer)) return kStatusBadArgument;
  const int32_t status = CheckRange(buffer, offset, n);
  if (status != kStatusOk) return status;
  if (n > 0) {
    LockedBytes base(buffer->block);
    std::memset(base.get() + offset, byte, static_cast<size_t>(n));
  }
  return kStatusOk;
}

int32_t BFFindElement(const BFBuffer* buffer, const void* element, int32_t size,
                      BFCompare compare) {
  if (!HasBlock(buffer) || element == nullptr) return kStatusBadArgument;
  if (size < 1 && size != kBFTextElement) return kStatusBadArgument;
  const int32_t length = buffer->length;
  LockedBytes base(buffer->block);
  if (size == kBFTextElement) {
    const char* wanted = static_cast<const char*>(element);
    const size_t wanted_length = std::strlen(wanted);
    int32_t offset = 0;
    while (offset < length) {
      const unsigned char* candidate = base.get() + offset;
      const void* zero = std::memchr(candidate, 0, static_cast<size_t>(length - offset));
      const int32_t candidate_length =
          zero == nullptr
              ? length - offset
              : static_cast<int32_t>(static_cast<const unsigned char*>(zero) - candidate);
      const bool match = compare != nullptr
                             ? compare(element, candidate, candidate_length) == 0
                             : static_cast<size_t>(candidate_length) == wanted_length &&
                                   std::memcmp(candidate, wanted, wanted_length) == 0;
      if (match) return offset;
      offset += candidate_length + 1;
    }
    return -1;
  }
  for (int64_t offset = 0; offset + size <= length; offset += size) {
    const unsigned char* candidate = base.get() + offset;
    const bool match = compare != nullptr
                           ? compare(element, candidate, size) == 0
                           : std::memcmp(candidate, element, static_cast<size_t>(size)) == 0;
    if (match) return static_cast<int32_t>(offset);
  }
  return -1;
}

void* BFLock(BFBuffer* buffer, int32_t offset) {
  if (!HasBlock(buffer) || offset < 0 || offset > buffer->length) return nullptr;
  return static_cast<unsigned char*>(MBLock(buffer->block)) + offset;
}

void BFUnlock(BFBuffer* buffer) {
  if (HasBlock(buffer)) MBUnlock(buffer->block);
}

void* BFLockSaveState(BFBuffer* buffer, int32_t offset, int32_t* state) {
  if (!HasBlock(buffer) || offset < 0 || offset > buffer->length) {
    if (state != nullptr) *state = 0;
    return nullptr;
  }
  return static_cast<unsigned char*>(MBLockSaveState(buffer->block, state)) + offset;
}

void BFUnlockRestoreState(BFBuffer* buffer, int32_t state) {
  if (HasBlock(buffer)) MBUnlockRestoreState(buffer->block, state);
}

}  // namespace korva
