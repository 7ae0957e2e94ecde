/*
 * Turns key text into the bytes of a key. BuildKey picks the form from the key's kind, its length
 * and the use, has one of the three builders fill a member of KeyBuffers and points BuiltKey into
 * those buffers, so they must outlive the built key.
 */
#include "records/keys.h"

#include <cstring>

#include "platform/endian.h"
#include "values/calendar.h"
#include "values/wideint.h"

namespace korva {

void normaliseTextKey(uint8_t* buffer, int32_t key_length, const char* text) {
  if (key_length <= 0) return;
  // Blanks go in first and the text over them: ab1 with key_length 5 becomes AB1 and two blanks,
  // and longer text is cut.
  std::memset(buffer, ' ', static_cast<size_t>(key_length));
  for (int32_t i = 0; i < key_length && text[i] != '\0'; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    buffer[i] = static_cast<uint8_t>(c);
  }
}

void buildNumericKey(uint8_t* buffer, int32_t width, int32_t text_length, const char* text) {
  if (width <= 0) return;
  // Clearing first makes the key for an empty text all zero bytes.
  std::memset(buffer, 0, static_cast<size_t>(width));
  if (text_length > 0) TextToWide(width, text, text_length, buffer);
}

void buildDateKey(uint16_t* day_number, const char* text) {
  *day_number = 0;
  const size_t length = std::strlen(text);
  if (length == 0) return;
  uint16_t day = 0;
  // Refused text leaves 0, the same result as empty text.
  if (DateTextToDayNumber(text, static_cast<int32_t>(length), true, &day) == 0) *day_number = day;
}

namespace {

// Hands over `value` (width bytes) as a key of key_length bytes: the value itself when it is at
// least that long, else its widened copy with the rest zero.
const uint8_t* Widen(const uint8_t* value, int32_t width, int32_t key_length, KeyBuffers* buffers) {
  if (key_length <= width) return value;
  std::memset(buffers->widened, 0, static_cast<size_t>(key_length));
  std::memcpy(buffers->widened, value, static_cast<size_t>(width));
  return buffers->widened;
}

}  // namespace

void BuildKey(KeyUse use, int32_t kind, int32_t key_length, const char* text, KeyBuffers* buffers,
              BuiltKey* out) {
  const int32_t text_length = static_cast<int32_t>(std::strlen(text));
  out->length = key_length;
  out->locate_by_spec = false;
  const bool numeric = kind == kKeyKindNumeric;
  // Date text becomes a day number only for kScanLocate; in other uses a date key goes through
  // normaliseTextKey.
  const bool date = kind == kKeyKindDate && use == KeyUse::kScanLocate;
  if (numeric) {
    if (key_length == 2) {
      buildNumericKey(buffers->snum, 2, text_length, text);
      out->key = buffers->snum;
      return;
    }
    // With kDeleteByKey a 6-byte key falls through to the 4-byte number below, which Widen extends
    // by two zero bytes.
    if (key_length == 6 && use != KeyUse::kDeleteByKey) {
      buildNumericKey(buffers->rowkey, 6, text_length, text);
      out->key = buffers->rowkey;
      return;
    }
    if (key_length == kLocateKeyLength && use == KeyUse::kReadByKey) {
      // The number fills only the first 4 bytes, so the rest is cleared here to keep nothing from
      // an earlier key.
      std::memset(buffers->rtkeyx, 0, sizeof buffers->rtkeyx);
      buildNumericKey(buffers->rtkeyx, 4, text_length, text);
      out->key = buffers->rtkeyx;
      out->locate_by_spec = true;
      return;
    }
    buildNumericKey(buffers->lnum, 4, text_length, text);
    out->key = Widen(buffers->lnum, 4, key_length, buffers);
    return;
  }
  if (date) {
    uint16_t day = 0;
    buildDateKey(&day, text);
    StoreLE16(buffers->ladata, day);
    out->key = Widen(buffers->ladata, 2, key_length, buffers);
    return;
  }
  normaliseTextKey(buffers->normKey, key_length, text);
  out->key = buffers->normKey;
}

}  // namespace korva
