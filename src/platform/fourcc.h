// Four-character codes: resource types and ids, archive codes, field names and block tags.
//
// A code holds its four characters with the first one in the most significant byte, so that
// 'fdic' is 0x66646963 and a code stored big-endian reads as its characters in order.
#pragma once

#include <cstdint>
#include <string>

namespace korva {

// The code of four characters: FourCharCode('f', 'd', 'i', 'c') == 0x66646963.
constexpr uint32_t FourCharCode(char c0, char c1, char c2, char c3) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(c0)) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c1)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(c2)) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(c3));
}

// The same from a four-character literal: FourCharCode("DBSK").
constexpr uint32_t FourCharCode(const char (&text)[5]) {
  return FourCharCode(text[0], text[1], text[2], text[3]);
}

// The four characters of `code`, the most significant byte first, whatever they are (no check
// that they print). For tools and tests only: the string comes from the standard library's heap,
// which the plug-in's layers never call.
inline std::string FourCharCodeText(uint32_t code) {
  return std::string{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                     static_cast<char>(code >> 8), static_cast<char>(code)};
}

}  // namespace korva
