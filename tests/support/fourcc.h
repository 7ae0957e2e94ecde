// Four-character codes in tests: Fcc("fdic") is 0x66646963, the first character in the most
// significant byte, as the library writes types, ids and tags; Code("DBCL") is the same code as the
// signed long a host passes for an archive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/fourcc.h"

namespace korva::testing {

constexpr uint32_t Fcc(const char (&s)[5]) {
  return FourCharCode(s);
}

// An archive code as the host passes it: a signed long.
constexpr int32_t Code(const char (&c)[5]) {
  return static_cast<int32_t>(FourCharCode(c));
}

// The four characters of a code, most significant byte first.
inline std::string FccText(uint32_t code) {
  return FourCharCodeText(code);
}

}  // namespace korva::testing
