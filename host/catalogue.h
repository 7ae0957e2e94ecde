// The command catalogue: the plug-in's 24 commands as a host sees them, by name and selector,
// with their parameters in order. This table is the one place that states them; korva-host, the
// tests and the benchmarks all read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace korva::host {

// What a parameter's pointer points at (see include/korva/host_abi.h).
enum class ParamKind : uint8_t {
  kLong,        // int32_t
  kText,        // KorvaText
  kRecordText,  // KorvaText holding the lower-case hexadecimal digits of a record
  kTextArray,   // KorvaArray of kind KORVA_ARRAY_TEXT
  kLongArray,   // KorvaArray of kind KORVA_ARRAY_LONG
};

enum class ParamDirection : uint8_t {
  kIn,     // read by the command
  kOut,    // written by the command
  kInOut,  // read, then written
};

struct ParamSpec {
  const char* name;
  ParamKind kind;
  ParamDirection direction;
  // For a text read by the plug-in: the size in bytes of the buffer it is read into (at most
  // buffer - 1 characters count). 0 for every other parameter.
  int32_t buffer;
};

struct CommandSpec {
  int32_t selector;  // 1 ... 24
  const char* name;  // "CmdDeleteRecord" ...
  std::span<const ParamSpec> params;
  // Whether the command writes its long result; one that does not is a procedure and leaves the
  // result location untouched.
  bool returns_result;
};

// The 24 commands in selector order (element i has selector i + 1). The storage is static.
std::span<const CommandSpec> Catalogue();

// The command of that exact name (case matters), or nullptr.
const CommandSpec* FindCommand(std::string_view name);

// The command of that selector, or nullptr outside 1 ... 24.
const CommandSpec* FindCommand(int32_t selector);

// "long", "text", "record text", "text array", "long array".
const char* ParamKindName(ParamKind kind);

// "in", "out", "in/out".
const char* ParamDirectionName(ParamDirection direction);

// Whether the command writes the parameter (out or in/out).
inline bool Writes(const ParamSpec& param) {
  return param.direction != ParamDirection::kIn;
}

// One line describing the command, e.g.
// "CmdAddressFromText(text: text in; address: long out) -> long".
std::string Signature(const CommandSpec& command);

}  // namespace korva::host
