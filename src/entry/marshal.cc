#include "entry/marshal.h"

#include <cstring>

#include "entry/hex_codec.h"
#include "entry/host.h"
#include "entry/state.h"

namespace korva {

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
  const int32_t room = *capacity;
  int32_t written = 0;
  if (room > 0 && digit_count > 0) {
    const int32_t pairs = digit_count / 2;
    written = pairs < room ? pairs : room;
    ActiveHexKernels().decode(destination, digits, static_cast<size_t>(written));
    // A lone last digit pairs with the zero character that ends a text.
    if (written < room && digit_count % 2 != 0) {
      destination[written] = static_cast<uint8_t>(16 * HexDigitValue(digits[2 * written]) +
                                                  HexDigitValue('\0'));
      ++written;
    }
  }
  *capacity = written;
  return written;
}

int32_t HexEncode(char* destination, int32_t* capacity, const uint8_t* bytes, int32_t count) {
  int32_t written = 0;
  if (*capacity > 0 && count > 0) {
    const int64_t all = 2 * static_cast<int64_t>(count);
    written = static_cast<int32_t>(all < *capacity ? all : *capacity);
    const int32_t whole = written / 2;
    ActiveHexKernels().encode(destination, bytes, static_cast<size_t>(whole));
    // A cut record ends with the high digit of the first byte that did not fit.
    if (written % 2 != 0) destination[written - 1] = HexDigitOf(bytes[whole] >> 4);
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
