#include "record_keys.h"

#include <algorithm>
#include <cstring>

#include "dictionary/layout.h"
#include "platform/endian.h"

namespace ozr {

namespace {

bool IsSignedInteger(uint16_t type) {
  return type == 3 || type == 9;
}
bool IsUnsignedInteger(uint16_t type) {
  return type == 5 || type == 7;
}

// Compares two little-endian integers of n bytes, signed or not.
int CompareIntegers(const uint8_t* a, const uint8_t* b, size_t n, bool is_signed) {
  if (n == 0) return 0;
  if (is_signed) {
    const bool na = (a[n - 1] & 0x80) != 0;
    const bool nb = (b[n - 1] & 0x80) != 0;
    if (na != nb) return na ? -1 : 1;
  }
  for (size_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

int CompareBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Calls `part(at, n, type)` for each segment of `key` as it lies in a key of key.length bytes
// (cut at the key length), then `part(at, rest, 0)` for the bytes beyond the segments; stops when
// `part` answers nonzero and returns that answer.
template <typename Part>
int ForEachPart(const KeyDef& key, Part part) {
  size_t at = 0;
  for (const SegmentDef& s : key.segments) {
    if (at >= key.length) break;
    const size_t n = std::min<size_t>(s.length, key.length - at);
    if (const int c = part(at, n, s.type); c != 0) return c;
    at += n;
  }
  return at < key.length ? part(at, key.length - at, 0) : 0;
}

// The stored form of one part of n bytes (both ways: turning around and flipping undo
// themselves, the flip applying to the most significant byte, first in the stored form).
void ConvertPart(const uint8_t* in, uint8_t* out, size_t n, uint16_t type, bool encode) {
  if (n == 0) return;
  if (!IsSignedInteger(type) && !IsUnsignedInteger(type)) {
    std::memcpy(out, in, n);
    return;
  }
  for (size_t i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  if (IsSignedInteger(type)) {
    if (encode) {
      out[0] ^= 0x80;
    } else {
      out[n - 1] ^= 0x80;
    }
  }
}

}  // namespace

bool LayoutFromArchiveDictionary(uint32_t code, const uint8_t* bytes, size_t size,
                                 ArchiveLayout* out) {
  using namespace korva;
  if (CheckArchiveDictionary(bytes, size) != 0) return false;
  KeyIndexHeader header;
  if (!ReadKeyIndexHeader(bytes, size, &header)) return false;
  FieldTableHeader table;
  if (!ReadFieldTableHeader(bytes + header.key_index_size, size - header.key_index_size, &table)) {
    return false;
  }
  ArchiveLayout layout;
  layout.code = code;
  layout.record_length = table.record_length;
  for (uint32_t k = 1; k <= header.key_count; ++k) {
    KeyEntryInfo entry;
    if (FindKeyEntry(bytes, size, static_cast<int32_t>(k), &entry) != 0) return false;
    KeyDef key;
    key.length = entry.length;
    for (uint16_t s = 0; s < entry.segment_count; ++s) {
      KeySegment segment;
      if (!ReadKeySegment(bytes, size, entry, s, &segment)) return false;
      key.segments.push_back({segment.offset, segment.length, segment.type});
    }
    layout.keys.push_back(std::move(key));
  }
  *out = std::move(layout);
  return true;
}

Bytes KeyOfRecord(const KeyDef& key, const uint8_t* data, size_t size) {
  Bytes out;
  out.reserve(key.length);
  for (const SegmentDef& s : key.segments) {
    for (size_t i = 0; i < s.length && out.size() < key.length; ++i) {
      const size_t at = static_cast<size_t>(s.offset) + i;
      out.push_back(at < size ? data[at] : 0);
    }
  }
  out.resize(key.length, 0);
  return out;
}

int CompareKeys(const KeyDef& key, const uint8_t* a, const uint8_t* b) {
  return ForEachPart(key, [&](size_t at, size_t n, uint16_t type) {
    if (IsSignedInteger(type) || IsUnsignedInteger(type)) {
      return CompareIntegers(a + at, b + at, n, IsSignedInteger(type));
    }
    return CompareBytes(a + at, b + at, n);
  });
}

void EncodeKey(const KeyDef& key, const uint8_t* raw, uint8_t* out) {
  ForEachPart(key, [&](size_t at, size_t n, uint16_t type) {
    ConvertPart(raw + at, out + at, n, type, true);
    return 0;
  });
}

void DecodeKey(const KeyDef& key, const uint8_t* stored, uint8_t* out) {
  ForEachPart(key, [&](size_t at, size_t n, uint16_t type) {
    ConvertPart(stored + at, out + at, n, type, false);
    return 0;
  });
}

void EncodeRecordId(int32_t id, uint8_t* out) {
  korva::StoreBE32(out, static_cast<uint32_t>(id) ^ 0x80000000u);
}

int32_t DecodeRecordId(const uint8_t* stored) {
  return static_cast<int32_t>(korva::LoadBE32(stored) ^ 0x80000000u);
}

}  // namespace ozr
