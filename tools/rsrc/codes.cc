/*
 * Turns command-line text into 32-bit type and id codes and back, with IsPrintableCode choosing
 * between the character form and the numeric one on the way out.
 */
#include "rsrc/codes.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "platform/fourcc.h"

namespace korva::rsrc {

bool ParseType(const std::string& text, uint32_t* type) {
  // 'abcd' in quotes is the same as abcd.
  if (text.size() == 6 && text.front() == '\'' && text.back() == '\'') {
    // Exactly four characters are passed down, so this recurses once at most.
    return ParseType(text.substr(1, 4), type);
  }
  if (text.size() != 4) return false;
  *type = FourCharCode(text[0], text[1], text[2], text[3]);
  return true;
}

bool ParseId(const std::string& text, uint32_t* id) {
  if (text.empty()) return false;
  // A number first: 1234 is the number, '1234' in quotes the characters.
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll reports overflow through errno and leaves it alone on success, so an old value has to
  // go first.
  errno = 0;
  long long value = std::strtoll(begin, &end, 0);
  // -1 and 4294967295 both pass and give 0xffffffff.
  if (errno == 0 && end != begin && *end == '\0' && value >= INT32_MIN && value <= UINT32_MAX) {
    *id = static_cast<uint32_t>(value);
    return true;
  }
  return ParseType(text, id);
}

bool IsPrintableCode(uint32_t code) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned c = (code >> shift) & 0xffu;
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

std::string TypeText(uint32_t type) {
  if (IsPrintableCode(type)) return FourCharCodeText(type);
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08" PRIx32, type);
  return buf;
}

std::string IdText(uint32_t id) {
  if (IsPrintableCode(id)) return "'" + FourCharCodeText(id) + "'";
  // 0xffffffff prints as -1.
  return std::to_string(static_cast<int32_t>(id));
}

}  // namespace korva::rsrc
