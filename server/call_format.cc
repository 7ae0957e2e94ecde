/*
 * Renders call arguments as printable ASCII for a log line. The functions keep no state, and a
 * null pointer becomes the bare word NULL, which quoted bytes cannot be mistaken for.
 */
#include "call_format.h"

#include <cstdio>

namespace ozr {

std::string QuotedBytes(const void* bytes, int32_t count) {
  if (bytes == nullptr) return "NULL";
  const auto* p = static_cast<const uint8_t*>(bytes);
  std::string out = "\"";
  for (int32_t i = 0; i < count; ++i) {
    uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Backslash, x, two digits and the ending zero: byte 0x0a gives \x0a.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  out += '"';
  return out;
}

std::string HexBytes(const void* bytes, int32_t count) {
  if (bytes == nullptr) return "NULL";
  const auto* p = static_cast<const uint8_t*>(bytes);
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; i < count; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 0x0f];
  }
  return out;
}

std::string ArchiveText(int32_t archive) {
  uint32_t v = static_cast<uint32_t>(archive);
  // The most significant byte comes first whatever the machine's byte order: 0x41525431 gives
  // 'ART1'.
  char c[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
               static_cast<char>(v)};
  bool printable = true;
  // A space does not count as printable here, unlike in QuotedBytes, so a code containing one is
  // shown as a number.
  for (char ch : c) printable = printable && ch >= 0x21 && ch < 0x7f;
  if (printable) return std::string("'") + std::string(c, 4) + "'";
  return std::to_string(archive);
}

std::string PointerText(const void* pointer, const char* name) {
  return pointer == nullptr ? "NULL" : name;
}

}  // namespace ozr
