/*
 * Changes the width of little-endian integers through one shared copy routine, which either cuts
 * to the low bytes or fills the added high ones. The 32-bit put and get go through a four-byte
 * array and the sign-extending form of that copy.
 */
#include "values/intcopy.h"

#include <cstring>

namespace korva {
namespace {

void ExtendCopy(const void* src, int32_t src_size, void* dst, int32_t dst_size, bool sign) {
  if (dst_size <= 0) return;
  if (src_size < 0) src_size = 0;
  auto* out = static_cast<uint8_t*>(dst);
  const auto* in = static_cast<const uint8_t*>(src);
  if (dst_size <= src_size) {
    std::memmove(out, in, static_cast<size_t>(dst_size));
    return;
  }
  uint8_t fill = 0x00;
  // The sign is read before the move, which may overwrite the source's last byte when the areas
  // overlap.
  if (sign && src_size > 0 && (in[src_size - 1] & 0x80) != 0) fill = 0xFF;
  if (src_size > 0) std::memmove(out, in, static_cast<size_t>(src_size));
  std::memset(out + src_size, fill, static_cast<size_t>(dst_size - src_size));
}

}  // namespace

void SignExtendCopy(const void* src, int32_t src_size, void* dst, int32_t dst_size) {
  ExtendCopy(src, src_size, dst, dst_size, true);
}

void ZeroExtendCopy(const void* src, int32_t src_size, void* dst, int32_t dst_size) {
  ExtendCopy(src, src_size, dst, dst_size, false);
}

void PutIntN(int32_t width, int32_t value, void* field) {
  const auto bits = static_cast<uint32_t>(value);
  // Shifts fix the byte order in the array; -2 put into 6 bytes gives FE followed by five FF.
  const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
  SignExtendCopy(bytes, 4, field, width);
}

int32_t GetIntN(int32_t width, const void* field) {
  uint8_t bytes[4];
  // A one-byte field holding 0x80 becomes 80 FF FF FF, read as -128.
  SignExtendCopy(field, width, bytes, 4);
  const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                        (static_cast<uint32_t>(bytes[2]) << 16) |
                        (static_cast<uint32_t>(bytes[3]) << 24);
  return static_cast<int32_t>(bits);
}

}  // namespace korva
