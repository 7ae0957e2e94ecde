// Archive codes in tests as the host passes them: Code("DBCL") is the four-character code (first
// character in the most significant byte) as a signed long.
#pragma once

#include <cstdint>

#include "platform/fourcc.h"

namespace korva::testing {

constexpr int32_t Code(const char (&c)[5]) {
  return static_cast<int32_t>(FourCharCode(c));
}

}  // namespace korva::testing
