#include "connection/address.h"

#include <cstdio>

namespace korva {
namespace {

constexpr int32_t kPartNotRead = -1;

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads one number at *p as a formatted "%ld" read does (blanks skipped, optional sign, digits).
// On success advances *p past it, stores the value clamped to the 32-bit range and returns true;
// otherwise leaves *p where the mismatch was found and returns false.
bool ReadNumber(const char** p, int32_t* value) {
  const char* s = *p;
  while (IsBlank(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  if (!IsDigit(*s)) return false;
  int64_t magnitude = 0;
  constexpr int64_t kCap = int64_t{1} << 32;  // beyond every 32-bit value; stops growth
  while (IsDigit(*s)) {
    if (magnitude < kCap) magnitude = magnitude * 10 + (*s - '0');
    ++s;
  }
  int64_t v = negative ? -magnitude : magnitude;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  *value = static_cast<int32_t>(v);
  *p = s;
  return true;
}

}  // namespace

void MakeAddress(int32_t a, int32_t b, int32_t c, int32_t d, int32_t* address) {
  uint32_t v = (static_cast<uint32_t>(a) << 24) + (static_cast<uint32_t>(b) << 16) +
               (static_cast<uint32_t>(c) << 8) + static_cast<uint32_t>(d);
  *address = static_cast<int32_t>(v);
}

int32_t ParseAddress(const char* text, int32_t* address) {
  if (text == nullptr || text[0] == '\0') {
    *address = 0;
    return kAddressEmpty;
  }
  char kept[kAddressTextReadLimit + 1];
  int32_t n = 0;
  while (n < kAddressTextReadLimit && text[n] != '\0') {
    kept[n] = text[n];
    ++n;
  }
  kept[n] = '\0';

  // a '.' b '.' c '.' d ':' port; each separator must follow its number at once.
  int32_t parts[5] = {kPartNotRead, kPartNotRead, kPartNotRead, kPartNotRead, kPartNotRead};
  static constexpr char kSeparators[4] = {'.', '.', '.', ':'};
  const char* p = kept;
  for (int i = 0; i < 5; ++i) {
    if (!ReadNumber(&p, &parts[i])) break;
    if (i == 4) break;
    if (*p != kSeparators[i]) break;
    ++p;
  }

  int32_t status = kAddressValid;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] < 0 || parts[i] > 255) status = kStatusAddressPartOutOfRange;
  }
  uint32_t v = (static_cast<uint32_t>(parts[0]) << 24) | (static_cast<uint32_t>(parts[1]) << 16) |
               (static_cast<uint32_t>(parts[2]) << 8) | static_cast<uint32_t>(parts[3]);
  *address = static_cast<int32_t>(v);
  return status;
}

void FormatAddress(int32_t address, char* text) {
  uint32_t v = static_cast<uint32_t>(address);
  std::snprintf(text, kAddressTextSize, "%lu.%lu.%lu.%lu", static_cast<unsigned long>(v >> 24),
                static_cast<unsigned long>((v >> 16) & 0xff),
                static_cast<unsigned long>((v >> 8) & 0xff), static_cast<unsigned long>(v & 0xff));
}

}  // namespace korva
