// 128-bit reference arithmetic for the value tests: the model the byte-wise routines are checked
// against. Compilers for 32-bit targets have no 128-bit integer; the tests built on it are left
// out there (KORVA_TEST_INT128 is 0).
#pragma once

#ifdef __SIZEOF_INT128__
#define KORVA_TEST_INT128 1
#else
#define KORVA_TEST_INT128 0
#endif

#if KORVA_TEST_INT128

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korva::test {

using i128 = __int128;
using u128 = unsigned __int128;

inline std::string TextU128(u128 m) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + int(m % 10)));
    m /= 10;
  } while (m != 0);
  return digits;
}

inline std::string Text128(i128 v) {
  return v < 0 ? "-" + TextU128(u128(0) - u128(v)) : TextU128(u128(v));
}

// The low w bytes of v, little-endian.
inline std::vector<uint8_t> Bytes128(u128 v, int w) {
  std::vector<uint8_t> out(static_cast<size_t>(w));
  for (int i = 0; i < w; ++i) {
    out[static_cast<size_t>(i)] = i < 16 ? static_cast<uint8_t>(v >> (8 * i)) : 0;
  }
  return out;
}

// v cut to w bytes and read back as a signed value (w <= 16).
inline i128 Wrap128(u128 v, int w) {
  if (w >= 16) return static_cast<i128>(v);
  const u128 mask = (u128(1) << (8 * w)) - 1;
  u128 low = v & mask;
  if ((low >> (8 * w - 1)) & 1) low |= ~mask;
  return static_cast<i128>(low);
}

inline i128 MaxOfWidth(int w) {
  return static_cast<i128>((u128(1) << (8 * w - 1)) - 1);
}
inline i128 MinOfWidth(int w) {
  return -MaxOfWidth(w) - 1;
}

inline u128 Random128(std::mt19937_64& rng) {
  return (u128(rng()) << 64) | rng();
}

}  // namespace korva::test

#endif  // KORVA_TEST_INT128
