#include "entry/marshal.h"

#include <cstring>

#include "entry/hex_codec.h"
#include "entry/host.h"
#include "entry/state.h"

namespace korva {

int32_t UnicodeToNarrowCounted(const KorvaUnichar* source, int32_t count, char* destination,
                               int32_t capacity) {
  if (capacity < 1) return 0;
  destination[0] = '\0';
  if (source == nullptr) return 0;
  // Within the units the text is known to hold, blocks free of any unit whose low byte is zero
  // (the zero unit among them) are narrowed whole: loops of fixed length the compiler turns into
  // vector code. A unit's low byte less one has its top bit set only for a zero low byte, so that
  // one OR over the block finds one. The first block holding such a unit, and whatever lies past
  // the known units, go through the unit-by-unit loop, which gives the same bytes.
  constexpr int32_t kBlock = 32;
  const int32_t limit = count < capacity - 1 ? count : capacity - 1;
  int32_t n = 0;
  while (n + kBlock <= limit) {
    const KorvaUnichar* units = source + n;
    uint16_t low_less_one = 0;
    for (int32_t k = 0; k < kBlock; ++k) {
      low_less_one |= static_cast<uint16_t>((units[k] & 0xff) - 1);
    }
    if ((low_less_one & 0x8000) != 0) break;
    char* bytes = destination + n;
    for (int32_t k = 0; k < kBlock; ++k) bytes[k] = static_cast<char>(units[k] & 0xff);
    n += kBlock;
  }
  const int32_t clean = n;  // no zero byte before this one
  while (n < capacity - 1 && source[n] != 0) {
    destination[n] = static_cast<char>(source[n] & 0xff);
    ++n;
  }
  destination[n] = '\0';
  return n == clean ? n : clean + static_cast<int32_t>(std::strlen(destination + clean));
}

void UnicodeToNarrow(const KorvaUnichar* source, char* destination, int32_t capacity) {
  UnicodeToNarrowCounted(source, 0, destination, capacity);
}

int32_t NarrowToUnicodeCounted(const char* source, int32_t count, KorvaUnichar* destination,
                               int32_t capacity) {
  if (capacity < 1) return 0;
  destination[0] = 0;
  if (source == nullptr) return 0;
  // Within the known bytes the zero byte is found first (memchr), and the bytes before it are
  // widened by a loop of known length the compiler turns into vector code; past the known bytes,
  // byte by byte. Both give the units the byte-by-byte loop alone gives.
  const int32_t limit = count < capacity - 1 ? count : capacity - 1;
  int32_t n = 0;
  if (limit > 0) {
    const void* zero = std::memchr(source, 0, static_cast<size_t>(limit));
    n = zero == nullptr ? limit : static_cast<int32_t>(static_cast<const char*>(zero) - source);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(source);
    for (int32_t k = 0; k < n; ++k) destination[k] = static_cast<KorvaUnichar>(bytes[k]);
    if (zero != nullptr) {
      destination[n] = 0;
      return n;
    }
  }
  while (n < capacity - 1 && source[n] != '\0') {
    destination[n] = static_cast<KorvaUnichar>(static_cast<unsigned char>(source[n]));
    ++n;
  }
  destination[n] = 0;
  return n;
}

void NarrowToUnicode(const char* source, KorvaUnichar* destination, int32_t capacity) {
  NarrowToUnicodeCounted(source, 0, destination, capacity);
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
      destination[written] =
          static_cast<uint8_t>(16 * HexDigitValue(digits[2 * written]) + HexDigitValue('\0'));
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

namespace {

// ReadRecordUnits for a text known to hold `count` units before its zero unit (0: not known).
void ReadRecordCounted(const KorvaUnichar* units, int32_t count, uint8_t* destination,
                       int32_t* length) {
  if (HexTextBuffer == nullptr) {
    *length = 0;
    return;
  }
  const int32_t digits = UnicodeToNarrowCounted(units, count, HexTextBuffer, kHexTextBufferSize);
  HexDecode(destination, length, HexTextBuffer, digits);
}

}  // namespace

void ReadRecordUnits(const KorvaUnichar* units, uint8_t* destination, int32_t* length) {
  ReadRecordCounted(units, 0, destination, length);
}

void ReadRecordParameter(const KorvaText* text, uint8_t* destination, int32_t* length) {
  if (text == nullptr) {
    ReadRecordCounted(nullptr, 0, destination, length);
    return;
  }
  ReadRecordCounted(text->units, text->length, destination, length);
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
  // Digits only, no zero among them: widened as a loop of known length.
  const int32_t units = digits < kWideTextBufferUnits - 1 ? digits : kWideTextBufferUnits - 1;
  for (int32_t i = 0; i < units; ++i) {
    WideTextBuffer[i] = static_cast<KorvaUnichar>(static_cast<unsigned char>(HexTextBuffer[i]));
  }
  WideTextBuffer[units] = 0;
  ReplaceHostText(text, WideTextBuffer);
}

}  // namespace korva
