// Growable byte buffers (`BFBuffer`) built on a relocatable memory block.
//
// The resource-file layer keeps its map in one; any caller may build bytes or text in one. The
// record is the caller's; the layer fills it. A zero-initialised record is a buffer without a
// block.
//
//   field     width   meaning
//   block     handle  the relocatable block (memory/memblock.h), or nullptr
//   capacity  i32     size of the block in bytes
//   length    i32     bytes in use, from offset 0; 0 <= length <= capacity
//   step      u16     growth granularity in bytes, 1 ... 65535
//
// Invariants and rules shared by every operation:
//  1. Growth makes the capacity the needed size rounded up to a multiple of the step, and the new
//     bytes of the block are zero. A run of appends therefore reallocates once per step.
//  2. A failed operation leaves block, capacity, length and bytes exactly as they were; a growth
//  the
//     heap cannot provide reports kStatusOutOfMemory. A buffer whose block is locked (BFLock) grows
//     only within the block's room, so growing a locked buffer normally fails that way.
//  3. Every operation on a buffer without a block (or a null buffer) returns kStatusBadArgument,
//     unless said otherwise. Ranges outside the bytes in use give kStatusOutOfRange, other bad
//     arguments (a negative count, a bad step) kStatusBadArgument.
//  4. Addresses from BFLock are valid until the matching BFUnlock; any operation may move the bytes
//     of an unlocked buffer.
//  5. Sizes and offsets are 32-bit; a growth past INT32_MAX bytes reports kStatusOutOfMemory.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "memory/memblock.h"

namespace korva {

struct BFBuffer {
  MBHandle block;
  int32_t capacity;
  int32_t length;
  uint16_t step;
};

// The growth granularity used when 0 is given.
constexpr int32_t kBFDefaultStep = 1024;

// ---- Life ---------------------------------------------------------------------------------------

// Gives `buffer` a new zeroed block of `capacity` bytes, length 0 and the growth step `step`
// (0 means kBFDefaultStep). Returns 0, kStatusBadArgument for a step below 0 or above 65535 or a
// capacity below 0 (the record untouched), kStatusOutOfMemory when no block can be made (the
// record is then zeroed: no block, step 0). REQUIRES: `buffer` holds no block (a block it held is
// not freed; the record's old contents are not read).
int32_t BFNew(BFBuffer* buffer, int32_t capacity, int32_t step);
// Frees the block if there is one and leaves the buffer without a block (capacity and length 0).
// A null buffer is ignored.
void BFDispose(BFBuffer* buffer);
// Whether the buffer has a block.
bool BFIsValid(const BFBuffer* buffer);

// ---- Adding bytes -------------------------------------------------------------------------------

// Appends `n` bytes from `bytes` (zeros when `bytes` is nullptr), growing by rule 1 when
// capacity - length < n. Returns the offset where they went (the old length), or a negative
// status (n below 0: kStatusBadArgument). `bytes` may lie inside the buffer's own locked bytes.
int32_t BFAppend(BFBuffer* buffer, const void* bytes, int32_t n);
// Inserts `n` bytes (zeros when `bytes` is nullptr) at `offset`, moving the bytes from the offset
// to the end up by n; an offset below 0 means the end. Returns 0: at once for n = 0, else after
// the insertion; kStatusOutOfRange for an offset above the length; kStatusBadArgument for n below
// 0. `bytes` may lie inside the buffer's own locked bytes.
int32_t BFInsert(BFBuffer* buffer, int32_t offset, const void* bytes, int32_t n);
// Appends one byte. With `only_if_last_differs`, a buffer whose last byte equals `byte` is left
// alone (an empty buffer always takes the byte). Returns 1 when the byte was appended, 0 when it
// was not needed, or a negative status.
int32_t BFAppendByte(BFBuffer* buffer, uint8_t byte, bool only_if_last_differs);
// Appends zeros until the length is a multiple of `n`. Returns 0, or kStatusBadArgument for n below
// 1, or the growth's failure.
int32_t BFPadToMultiple(BFBuffer* buffer, int32_t n);

// Appends the text that `format` and the arguments give, as std::printf would write it, without
// its terminating zero. Returns the offset where it went, or a negative status
// (kStatusBadArgument for a null format or a formatting error).
int32_t BFAppendFormat(BFBuffer* buffer, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
int32_t BFAppendFormatV(BFBuffer* buffer, const char* format, va_list args);
// Inserts the formatted text (without its terminating zero) at `offset` as BFInsert does. Returns
// 0 or a negative status as BFInsert and BFAppendFormat.
int32_t BFInsertFormat(BFBuffer* buffer, int32_t offset, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
int32_t BFInsertFormatV(BFBuffer* buffer, int32_t offset, const char* format, va_list args);

// Makes `destination` hold a copy of `source`'s bytes in use (its length becomes source's),
// growing by its own step when needed. Returns 0 or a negative status; kStatusBadArgument when
// either has no block. Copying a buffer onto itself changes nothing.
int32_t BFCopy(BFBuffer* destination, const BFBuffer* source);

// ---- Sizes --------------------------------------------------------------------------------------

int32_t BFCapacity(const BFBuffer* buffer);
int32_t BFLength(const BFBuffer* buffer);
// Sets the length to `n` (the bytes are not touched). Returns the old length, or
// kStatusBadArgument for n below 0 or above the capacity.
int32_t BFSetLength(BFBuffer* buffer, int32_t n);
// Resizes the block to `n` bytes when the capacity differs (growth zeroed; a failure is returned
// and the buffer unchanged), then capacity = n and, when n is below the length, length = n. Returns
// the length, or kStatusBadArgument for n below 0.
int32_t BFSetCapacity(BFBuffer* buffer, int32_t n);
// Sets the growth step (0 keeps it). Returns the old step, or kStatusBadArgument for a step below
// 0 or above 65535.
int32_t BFSetStep(BFBuffer* buffer, int32_t step);
// Capacity 0, the block resized to 0 bytes, length 0. Returns 0 or a negative status.
int32_t BFClear(BFBuffer* buffer);

// ---- Removing, reading and overwriting ----------------------------------------------------------

// Removes `n` bytes at `offset`, moving the bytes after them down. Returns 0; kStatusOutOfRange
// for an offset outside 0 ... length, or offset + n beyond the length; 0 at once for n <= 0. With
// `give_back` and more than one step of free capacity left, the capacity becomes
// length + (free capacity mod step).
int32_t BFDelete(BFBuffer* buffer, int32_t offset, int32_t n, bool give_back);
// Copies `n` bytes from `bytes` over the bytes at `offset`. Returns 0; kStatusOutOfRange when
// the range is not inside 0 ... length or n is below 0; kStatusBadArgument for null bytes.
int32_t BFWrite(BFBuffer* buffer, int32_t offset, const void* bytes, int32_t n);
// Copies the `n` bytes at `offset` to `out`. Returns 0, or the statuses of BFWrite.
int32_t BFRead(const BFBuffer* buffer, int32_t offset, void* out, int32_t n);
// Sets the `n` bytes at `offset` to `byte`. Returns 0; kStatusOutOfRange as BFWrite.
int32_t BFFill(BFBuffer* buffer, int32_t offset, uint8_t byte, int32_t n);

// ---- Searching ----------------------------------------------------------------------------------

// A comparison of the searched element with a candidate in the buffer; 0 means they match.
// `size` is the element size, or for texts the candidate's length (its bytes before its zero or
// the end of the bytes in use; the candidate need not be zero-terminated).
using BFCompare = int (*)(const void* element, const void* candidate, int32_t size);
// The element size that searches zero-terminated texts laid one after another.
constexpr int32_t kBFTextElement = -2;

// Looks for `element` among the elements of `size` bytes laid from offset 0 (only whole elements
// inside the length count), comparing with `compare` or, without one, byte by byte. With size
// kBFTextElement the buffer is read as zero-terminated texts one after another and `element` is a
// zero-terminated text; without `compare` texts match when equal. Returns the offset of the first
// match, -1 when none matches, or kStatusBadArgument (no block, null element, a size below 1
// other than kBFTextElement).
int32_t BFFindElement(const BFBuffer* buffer, const void* element, int32_t size, BFCompare compare);

// ---- Locking ------------------------------------------------------------------------------------

// Locks the block and returns the address of `offset`, valid until BFUnlock; nullptr (and no lock)
// when there is no block or the offset lies outside 0 ... length (length itself is allowed: the
// address just past the data).
void* BFLock(BFBuffer* buffer, int32_t offset);
// Undoes one BFLock. A buffer without a block is ignored.
void BFUnlock(BFBuffer* buffer);
// As BFLock, storing the block's lock count before this lock in `*state` (0 when nothing is
// locked).
void* BFLockSaveState(BFBuffer* buffer, int32_t offset, int32_t* state);
// Undoes one BFLockSaveState.
void BFUnlockRestoreState(BFBuffer* buffer, int32_t state);

}  // namespace korva
