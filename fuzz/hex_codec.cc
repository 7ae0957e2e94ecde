// Fuzz target: the record-text codec and the text conversions at the host boundary.
//
// Input: two 16-bit little-endian capacities, then the payload. The payload is decoded as digit
// text and encoded as record bytes into areas of exactly the given capacities (so any write past a
// capacity is seen by the sanitizer), and read as UTF-16 units into 8-bit text and back. Checked:
// the counts each operation reports, that lower-case digit pairs decode to their value, that an
// encoded record decodes back to itself, and that ReadRecordUnits keeps to the work buffer.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "entry/marshal.h"
#include "entry/state.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void Fail(const char* what, long a, long b) {
  std::fprintf(stderr, "%s: %ld / %ld\n", what, a, b);
  std::abort();
}

int LowerHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void CheckDecode(const char* digits, int32_t count, int32_t capacity) {
  std::vector<char> text(digits, digits + count);  // exactly `count` characters, no zero byte
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  int32_t cap = capacity;
  const int32_t n = korva::HexDecode(out.data(), &cap, text.data(), count);
  const int32_t expected = std::min(capacity, (count + 1) / 2);
  if (n != expected || cap != expected) Fail("HexDecode count", n, expected);
  for (int32_t i = 0; i < n && 2 * i + 1 < count; ++i) {
    const int hi = LowerHex(text[2 * i]);
    const int lo = LowerHex(text[2 * i + 1]);
    if (hi >= 0 && lo >= 0 && out[i] != hi * 16 + lo) Fail("HexDecode of a digit pair", out[i], i);
  }
}

void CheckEncode(const uint8_t* bytes, int32_t count, int32_t capacity) {
  std::vector<char> text(static_cast<size_t>(capacity));
  int32_t cap = capacity;
  const int32_t n = korva::HexEncode(text.data(), &cap, bytes, count);
  const int32_t expected = std::min(capacity, 2 * count);
  if (n != expected || cap != expected) Fail("HexEncode count", n, expected);
  for (int32_t i = 0; i < n; ++i) {
    if (LowerHex(text[i]) < 0) Fail("HexEncode wrote a character that is no digit", text[i], i);
  }
  std::vector<uint8_t> back(static_cast<size_t>(n / 2));
  int32_t back_cap = n / 2;
  korva::HexDecode(back.data(), &back_cap, text.data(), n / 2 * 2);
  if (back_cap != n / 2 || (!back.empty() && std::memcmp(back.data(), bytes, back.size()) != 0)) {
    Fail("an encoded record does not decode back", back_cap, n / 2);
  }
}

void CheckTexts(const uint8_t* payload, size_t size, int32_t capacity) {
  // The payload as UTF-16 units, ended by a zero unit.
  std::vector<KorvaUnichar> units(size / 2 + 1, 0);
  for (size_t i = 0; i + 1 < size; i += 2) {
    units[i / 2] = static_cast<KorvaUnichar>(payload[i] | (payload[i + 1] << 8));
  }
  size_t length = 0;
  while (units[length] != 0) ++length;
  if (capacity < 1) capacity = 1;
  std::vector<char> narrow(static_cast<size_t>(capacity));
  korva::UnicodeToNarrow(units.data(), narrow.data(), capacity);
  const size_t kept = std::min(length, static_cast<size_t>(capacity - 1));
  for (size_t i = 0; i < kept; ++i) {
    if (static_cast<uint8_t>(narrow[i]) != (units[i] & 0xff)) {
      Fail("UnicodeToNarrow keeps the low byte", static_cast<uint8_t>(narrow[i]), units[i]);
    }
  }
  if (narrow[kept] != '\0')
    Fail("UnicodeToNarrow terminator", narrow[kept], static_cast<long>(kept));
  std::vector<KorvaUnichar> wide(static_cast<size_t>(capacity));
  korva::NarrowToUnicode(narrow.data(), wide.data(), capacity);
  for (size_t i = 0; i < static_cast<size_t>(capacity); ++i) {
    const KorvaUnichar expected = static_cast<uint8_t>(narrow[i]);
    if (wide[i] != expected) Fail("NarrowToUnicode widens each byte", wide[i], expected);
    if (expected == 0) break;
  }

  // A record text through the work buffers, into an area of the given capacity.
  std::vector<uint8_t> record(static_cast<size_t>(capacity));
  int32_t record_length = capacity;
  korva::ReadRecordUnits(units.data(), record.data(), &record_length);
  // The digits end at the first unit whose low byte is zero, or after 102,399 of them.
  size_t digit_units = 0;
  while (digit_units < length && (units[digit_units] & 0xff) != 0) ++digit_units;
  const long digits =
      static_cast<long>(std::min(digit_units, static_cast<size_t>(korva::kRecordTextMaxDigits)));
  const long expected = std::min<long>(capacity, (digits + 1) / 2);
  if (record_length != expected) Fail("ReadRecordUnits length", record_length, expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  korva::HexTextBuffer = static_cast<char*>(korva::OsAlloc(korva::kHexTextBufferSize));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t capacity1 = data[0] | (data[1] << 8);
  const int32_t capacity2 = data[2] | (data[3] << 8);
  const uint8_t* payload = data + 4;
  const auto count = static_cast<int32_t>(std::min<size_t>(size - 4, 1 << 20));
  CheckDecode(reinterpret_cast<const char*>(payload), count, capacity1);
  CheckEncode(payload, count, capacity2);
  CheckTexts(payload, static_cast<size_t>(count), capacity1 % 600);
  return 0;
}
