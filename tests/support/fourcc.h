// Four-character codes in tests: Fcc("fdic") is 0x66646963, the first character in the most
// significant byte, as the library writes types, ids and tags.
#pragma once

#include <cstdint>
#include <string>

namespace korva::testing {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(s[2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(s[3]));
}

// The four characters of a code, most significant byte first.
inline std::string FccText(uint32_t code) {
  return std::string{static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                     static_cast<char>(code >> 8), static_cast<char>(code)};
}

}  // namespace korva::testing
