// The in-memory image of a file (open flag kFAOpenInMemory): how reads, writes, positions and sizes
// work on it, and how it goes back to the file. Internal to file access.
//
// Invariants while a handle has an image (handle->image != nullptr):
//   1. 0 <= image_pos <= image_size <= image_capacity, all within 32 bits.
//   2. The bytes [0, image_size) are the file as the handle sees it; the file itself may differ
//      until the image is written back.
//   3. The image changed since it was loaded or last written back => kFAStateDirty is set.
#pragma once

#include <cstdint>

#include "fileaccess/fileio.h"

namespace korva {

// Positions in the image; 0 or kStatusBadArgument (mode), kFAStatusNegativePosition,
// kFAStatusBeyondImage. Records nothing.
int32_t ImageSetPos(FAHandle* handle, int mode, int32_t offset);
// Reads up to `count` (> 0) bytes at the position; records -38 when fewer, else 0.
int32_t ImageRead(FAHandle* handle, void* buffer, int32_t count);
// Writes `count` (> 0) bytes at the position, growing the image; records the status. An image
// that cannot grow takes nothing and records kStatusEndOfFile.
int32_t ImageWrite(FAHandle* handle, const void* buffer, int32_t count);
// As ImageRead and ImageWrite at `offset`, the position left alone; an offset outside the image
// (its end included) moves nothing and records kFAStatusNegativePosition or kFAStatusBeyondImage.
int32_t ImageReadAt(FAHandle* handle, void* buffer, int32_t count, int32_t offset);
int32_t ImageWriteAt(FAHandle* handle, const void* buffer, int32_t count, int32_t offset);
// Resizes the image (new bytes are zero) and puts the position at the new end. Records nothing.
int32_t ImageSetSize(FAHandle* handle, int32_t size);
// Writes the whole image to the file from offset 0 when it changed and write-back is allowed.
// Records nothing; 0 or the failure. Leaves kFAStateDirty as it was.
int32_t ImageWriteBack(FAHandle* handle);
// Frees the image and leaves the in-memory mode.
void ImageFree(FAHandle* handle);

}  // namespace korva
