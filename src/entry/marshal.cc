#include "entry/marshal.h"

#include <cstring>

#include "entry/host.h"
#include "entry/state.h"

namespace korva {
namespace {

// The value of one digit character: code - 48 for 0-9, code - 87 for everything else.
int32_t DigitValue(char c) {
  int32_t code = static_cast<unsigned char>(c);
  return (code >= '0' && code <= '9') ? code - 48 : code - 87;
}

char DigitOf(uint32_t v) {
  return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
}

}  // namespace

void UnicodeToNarrow(const KorvaUnichar* source, char* destination, int32_t capacity) {
  if (capacity < 1) return;
  destination[0] = '\0';
  if (source == nullptr) return;
  int32_t n = 0;
  while (n < capacity - 1 && source[n] != 0) {
    destination[n] = static_cast<char>(source[n] & 0xff);
    ++n;
  }
  destination[n] = '\0';
}

void NarrowToUnicode(const char* source, KorvaUnichar* destination, int32_t capacity) {
  if (capacity < 1) return;
  destination[0] = 0;
  if (source == nullptr) return;
  int32_t n = 0;
  while (n < capacity - 1 && source[n] != '\0') {
    destination[n] = static_cast<KorvaUnichar>(static_cast<unsigned char>(source[n]));
    ++n;
  }
  destination[n] = 0;
}

int32_t HexDecode(uint8_t* destination, int32_t* capacity, const char* digits,
                  int32_t digit_count) {
  int32_t written = 0;
  for (int32_t used = 0; used < digit_count && written < *capacity; used += 2) {
    char high = digits[used];
    char low = used + 1 < digit_count ? digits[used + 1] : '\0';
    destination[written++] = static_cast<uint8_t>(16 * DigitValue(high) + DigitValue(low));
  }
  *capacity = written;
  return written;
}

int32_t HexEncode(char* destination, int32_t* capacity, const uint8_t* bytes, int32_t count) {
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (written >= *capacity) break;
    destination[written++] = DigitOf(bytes[i] >> 4);
    if (written >= *capacity) break;
    destination[written++] = DigitOf(bytes[i] & 0x0f);
  }
  *capacity = written;
  return written;
}

void ReadRecordUnits(const KorvaUnichar* units, uint8_t* destination, int32_t* length) {
  if (HexTextBuffer == nullptr) {
    *length = 0;
    return;
  }
  UnicodeToNarrow(units, HexTextBuffer, kHexTextBufferSize);
  int32_t digits = static_cast<int32_t>(std::strlen(HexTextBuffer));
  HexDecode(destination, length, HexTextBuffer, digits);
}

void ReadRecordParameter(const KorvaText* text, uint8_t* destination, int32_t* length) {
  ReadRecordUnits(text == nullptr ? nullptr : text->units, destination, length);
}

void ReadTextParameterInto(const HostParameters& params, int32_t n, char* buffer,
                           int32_t capacity) {
  const KorvaText* text = ReadTextParameter(params, n);
  UnicodeToNarrow(text == nullptr ? nullptr : text->units, buffer, capacity);
}

void WriteRecordParameter(const uint8_t* bytes, int32_t count, KorvaText* text) {
  if (HexTextBuffer == nullptr || WideTextBuffer == nullptr) return;
  int32_t digits = kRecordTextMaxDigits;
  HexEncode(HexTextBuffer, &digits, bytes, count);
  HexTextBuffer[digits] = '\0';
  NarrowToUnicode(HexTextBuffer, WideTextBuffer, kWideTextBufferUnits);
  ReplaceHostText(text, WideTextBuffer);
}

}  // namespace korva
