// Byte-order load and store helpers of the storage engine: integers inside block images are read
// and written only through these (memcpy-based, any alignment, either host order).
//
// These are the engine's own until the shared helpers of the platform layer are in place; the
// names and contracts match them, so switching is a change of include.
//
// REQUIRES (all of them): `p` addresses at least as many readable (Load) or writable (Store) bytes
// as the width says.
#pragma once

#include <cstdint>
#include <cstring>

namespace korva {

inline uint16_t LoadLE16(const void* p) {
  unsigned char b[2];
  std::memcpy(b, p, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t LoadLE32(const void* p) {
  unsigned char b[4];
  std::memcpy(b, p, 4);
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint16_t LoadBE16(const void* p) {
  unsigned char b[2];
  std::memcpy(b, p, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t LoadBE32(const void* p) {
  unsigned char b[4];
  std::memcpy(b, p, 4);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

inline void StoreLE16(void* p, uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  std::memcpy(p, b, 2);
}

inline void StoreLE32(void* p, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 24)};
  std::memcpy(p, b, 4);
}

inline void StoreBE16(void* p, uint16_t v) {
  const unsigned char b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  std::memcpy(p, b, 2);
}

inline void StoreBE32(void* p, uint32_t v) {
  const unsigned char b[4] = {static_cast<unsigned char>(v >> 24),
                              static_cast<unsigned char>(v >> 16),
                              static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  std::memcpy(p, b, 4);
}

}  // namespace korva
