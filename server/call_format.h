// Formatting the arguments of a call for the call log.
#pragma once

#include <cstdint>
#include <string>

namespace ozr {

// `bytes` as a quoted text: printable ASCII as it is ('"' and '\' escaped), every other byte as
// \xHH. A nullptr gives NULL.
std::string QuotedBytes(const void* bytes, int32_t count);
// `bytes` as lower-case hexadecimal digits; a nullptr gives NULL, a negative count "".
std::string HexBytes(const void* bytes, int32_t count);
// An archive: its four characters in quotes when all four are printable, else its number.
std::string ArchiveText(int32_t archive);
// A pointer argument: "NULL" or the given name.
std::string PointerText(const void* pointer, const char* name);

// The password field as the log shows it: always sixteen '*'.
constexpr char kMaskedPassword[] = "\"****************\"";

}  // namespace ozr
