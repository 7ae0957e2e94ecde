// Keys: how a key text becomes the key buffer that the server expects, in text, numeric or date
// form, chosen from the archive's key description in the dictionary (its key length and kind).
// Everything here is a pure function over its arguments: the calling operations fetch the key
// description (GetKeyInfo) and pass its length and kind in.
//
// Key kind: 3 (numeric) for a key of more than one segment or whose one segment has value type 3;
// otherwise its segment's value type (5 = date; anything else is handled as text).
//
// The key buffers of one operation (KeyBuffers):
//
//   BUFFER   SIZE  HOLDS
//   normKey  130   a text key, upper-cased and space-padded to the key length
//   snum     2     a numeric key of length 2
//   lnum     4     a numeric key of a length that has no buffer of its own (built as 4 bytes)
//   rowkey   6     a numeric key of length 6
//   rtkeyx   10    a numeric key of length 10 (read by key): the value in its first 4 bytes,
//                  the other 6 bytes zero
//   ladata   2     a date key (scan locate): the day number, little-endian
//   widened  130   the key-length copy of lnum or ladata when the key is longer than they are
//
// The key length handed to the server is always the dictionary's key length. When that length
// exceeds the width of the value's buffer (lnum, ladata), the key handed over is `widened`: the
// value in its first bytes and the rest zero, so the server never reads past the value's buffer.
//
// Which buffer, by operation (BuildKey):
//
//   OPERATION     KIND NUMERIC (3)                             KIND DATE (5)     OTHER KINDS
//   delete        length 2: snum; other: 4-byte value          as text           normKey
//   read by key   2: snum; 6: rowkey; 10: rtkeyx and the       as text           normKey
//                 record-spec locate; other: 4-byte
//   scan locate   2: snum; 6: rowkey; other: 4-byte value      ladata (date)     normKey
#pragma once

#include <cstdint>

namespace korva {

// The longest key the record operations accept; a longer key description is refused (-8).
constexpr int32_t kMaxKeyLength = 130;

constexpr int32_t kKeyKindNumeric = 3;
constexpr int32_t kKeyKindDate = 5;

// The length of a numeric key read through the record-spec locate.
constexpr int32_t kLocateKeyLength = 10;

// Upper-cases `text` ('a' to 'z' only; other bytes stay as they are) and writes exactly
// `key_length` bytes to `buffer`: its first min(text length, key_length) characters, then spaces.
// No terminator. A key_length of 0 or less writes nothing.
// REQUIRES: text zero-terminated; buffer holds key_length bytes.
void normaliseTextKey(uint8_t* buffer, int32_t key_length, const char* text);

// Writes exactly `width` bytes to `buffer`: zero for an empty text, otherwise the decimal text's
// value as a little-endian two's-complement integer of `width` bytes (an optional leading '-',
// then every character counts as a digit by its low four bits; no character is rejected and no
// space skipped; the value wraps modulo 2^(8 x width)). A width of 0 or less writes nothing.
// REQUIRES: text valid for text_length bytes; buffer holds width bytes.
void buildNumericKey(uint8_t* buffer, int32_t width, int32_t text_length, const char* text);

// Sets *day_number to the day number of the date text `text` (zero-terminated): 6 digits ddmmyy
// (two-digit years 00 to 31 mean 2000 to 2031), 7 digits ddmm and a year 900 to 999, or 8 digits
// ddmmyyyy. Separators are not removed. An empty text or a text that does not parse gives 0.
void buildDateKey(uint16_t* day_number, const char* text);

// The operations that build keys.
enum class KeyUse { kDeleteByKey, kReadByKey, kScanLocate };

// The key buffers of one operation (table above). They live in the operation's frame.
struct KeyBuffers {
  uint8_t normKey[kMaxKeyLength];
  uint8_t snum[2];
  uint8_t lnum[4];
  uint8_t rowkey[6];
  uint8_t rtkeyx[10];
  uint8_t ladata[2];
  uint8_t widened[kMaxKeyLength];
};

// The key to hand to the server.
struct BuiltKey {
  const uint8_t* key;   // inside the KeyBuffers given to BuildKey, key_length bytes
  int32_t length;       // always the dictionary's key length
  bool locate_by_spec;  // read by key: a 10-byte numeric key, found by the record-spec locate
};

// Builds the key for `use` from the key text and the key description (kind, key_length) into
// `buffers`, choosing the buffer by the table above, and describes it in *out.
// REQUIRES: 0 <= key_length <= kMaxKeyLength; text zero-terminated.
void BuildKey(KeyUse use, int32_t kind, int32_t key_length, const char* text, KeyBuffers* buffers,
              BuiltKey* out);

}  // namespace korva
