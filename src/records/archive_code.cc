/*
 * Turns archive code texts into 32-bit codes and tests for the archive-data group; the first
 * character alone decides between the decimal and the packed reading.
 */
#include "records/archive_code.h"

namespace korva {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

constexpr uint32_t kArchiveDataGroup[] = {FourCharCode("DBMG"), FourCharCode("DBCF"),
                                          FourCharCode("DBSK"), FourCharCode("DBAG")};

}  // namespace

int ParseArchiveCodeChars(const char* text, size_t length, uint32_t* code) {
  if (length == 0 || length > 4) return -1;
  if (IsDigit(text[0])) {
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) {
      if (!IsDigit(text[i])) return -1;
      // With at most four digits the value peaks at 9999 and cannot overflow; "0012" runs through
      // 0, 0, 1, 12.
      value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    }
    *code = value;
    return 0;
  }
  if (length != 4) return -1;
  *code = FourCharCode(text[0], text[1], text[2], text[3]);
  return 0;
}

int parseArchiveCode(const char* text, uint32_t* code) {
  // Counting stops at 5, already enough to fail the length check.
  size_t length = 0;
  while (length < 5 && text[length] != '\0') ++length;
  return ParseArchiveCodeChars(text, length, code);
}

bool IsArchiveDataGroup(uint32_t archive) {
  for (uint32_t member : kArchiveDataGroup) {
    if (archive == member) return true;
  }
  return false;
}

}  // namespace korva
