// The kernels behind HexDecode and HexEncode (entry/marshal.h): the same arithmetic written once
// portably and once for each instruction set extension the processor may offer. HexDecode and
// HexEncode use the fastest set the processor runs, chosen once on first use; the equivalence
// tests run every set against the portable one.
//
// Every set computes exactly what the portable kernels compute:
//   decode  byte i = (16 * value(digits[2i]) + value(digits[2i + 1])) mod 256, where value(c) is
//           c - 48 for '0' ... '9' and c - 87 for every other character (no character is refused)
//   encode  digits 2i, 2i + 1 = the lower-case digits of the high and the low half of byte i
// The kernels handle whole pairs and whole bytes only; the lone last digit of an odd text and the
// capacity cuts are HexDecode's and HexEncode's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korva {

// Decodes `pairs` digit pairs from `digits` (2 * pairs characters, zero characters included) into
// `destination` (pairs bytes). The two areas must not overlap.
using HexDecodeKernel = void (*)(uint8_t* destination, const char* digits, size_t pairs);
// Encodes `count` bytes into `destination` (2 * count characters, no zero byte added). The two
// areas must not overlap.
using HexEncodeKernel = void (*)(char* destination, const uint8_t* bytes, size_t count);

struct HexKernels {
  const char* name;  // "portable", "sse2", "ssse3", "avx2", "avx512vbmi"
  HexDecodeKernel decode;
  HexEncodeKernel encode;
};

// The value of one digit character by the decoder's rule.
inline int32_t HexDigitValue(char c) {
  int32_t code = static_cast<unsigned char>(c);
  return (code >= '0' && code <= '9') ? code - 48 : code - 87;
}

// The lower-case digit of a four-bit value.
inline char HexDigitOf(uint32_t v) {
  return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

// The kernels this processor can run, the portable ones first and the fastest last. The list is
// built once; it stays valid for the life of the process.
std::span<const HexKernels> RunnableHexKernels();

// The kernels HexDecode and HexEncode use: the last of RunnableHexKernels().
const HexKernels& ActiveHexKernels();

}  // namespace korva
