// Byte-order load and store helpers for integers inside files and records.
//
// Every multi-byte integer that lies in a file image, a resource or a record is read and written
// through these functions: they copy bytes (never cast an unaligned address), so they work at any
// address and on a host of either byte order. "Native" is the order of the running machine.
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

inline uint64_t LoadLE64(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return static_cast<uint64_t>(LoadLE32(b)) | (static_cast<uint64_t>(LoadLE32(b + 4)) << 32);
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

inline uint64_t LoadBE64(const void* p) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return (static_cast<uint64_t>(LoadBE32(b)) << 32) | static_cast<uint64_t>(LoadBE32(b + 4));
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

inline void StoreLE64(void* p, uint64_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  StoreLE32(b, static_cast<uint32_t>(v));
  StoreLE32(b + 4, static_cast<uint32_t>(v >> 32));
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

inline void StoreBE64(void* p, uint64_t v) {
  unsigned char* b = static_cast<unsigned char*>(p);
  StoreBE32(b, static_cast<uint32_t>(v >> 32));
  StoreBE32(b + 4, static_cast<uint32_t>(v));
}

// Native order: the record and dictionary layouts that are "native" are read and written here.
inline uint16_t LoadNative16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t LoadNative32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreNative16(void* p, uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}

inline void StoreNative32(void* p, uint32_t v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace korva
