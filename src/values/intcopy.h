// Integers between widths: copies that extend or cut a little-endian integer, and 32-bit values
// put into and read from fields of any width. Little-endian is the byte order of the record fields
// and the native order of the machines the plug-in runs on.
//
// None of these fails; a size of 0 or less counts as an empty field (nothing read, nothing
// written). They never write outside `dst_size` (or `width`) bytes.
#pragma once

#include <cstdint>

namespace korva {

// Sign-extending copy. When the destination is not longer than the source, copies its size of the
// source's first (low) bytes; otherwise copies the source and fills the rest with 0xFF when bit 7
// of the source's last byte is set, else with 0x00. An empty source fills the destination with 0.
// REQUIRES: src valid for src_size bytes, dst for dst_size bytes (they may overlap).
void SignExtendCopy(const void* src, int32_t src_size, void* dst, int32_t dst_size);

// Zero-extending copy: as SignExtendCopy, but the rest is always filled with 0x00.
void ZeroExtendCopy(const void* src, int32_t src_size, void* dst, int32_t dst_size);

// Writes `value` into a field of `width` bytes: when the field is wider than 4 bytes the four
// bytes are followed by sign bytes (0xFF for a negative value, else 0x00); when it is narrower only
// the low `width` bytes are written.
// REQUIRES: field valid for width bytes.
void PutIntN(int32_t width, int32_t value, void* field);

// Reads a field of `width` bytes as a 32-bit value: a narrower field is sign-extended from its last
// (most significant) byte; a wider field gives its low four bytes. Width 0 gives 0.
// REQUIRES: field valid for width bytes.
int32_t GetIntN(int32_t width, const void* field);

}  // namespace korva
