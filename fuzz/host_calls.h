// What the targets that drive the plug-in through the host core share: a call whose refusal or
// broken host rule is a failure of the target, and host texts made of bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "host/hostcore.h"

namespace korva::fuzz {

// Calls the command `name` through `host`; a call the host core refuses, or one in which the
// plug-in broke a host rule, fails the target.
inline host::CallOutcome CheckedCall(host::HostCore& host, const char* name,
                                     std::vector<host::Value>& args) {
  host::CallOutcome outcome = host.Call(std::string_view(name), args);
  if (!outcome.refused.empty()) Fail("%s refused: %s", name, outcome.refused.c_str());
  if (!outcome.faults.empty()) Fail("%s broke a host rule: %s", name, outcome.faults[0].c_str());
  return outcome;
}

// A host text of the bytes, each a unit (a host text holds no zero unit: those are left out).
inline std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (char c : text) {
    if (c != '\0') out += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  return out;
}

}  // namespace korva::fuzz
