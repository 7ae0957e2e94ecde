// The records and keys of the stand-in's archives: an archive's layout as its dictionary entry
// gives it, the key of a record, the order of keys, and the stored form of a key whose plain byte
// order is that key order.
//
// An archive's layout (ArchiveLayout) is read from its dictionary entry: the record length of its
// field table and, per key, the key length and its segments. Each segment's three numbers are
// read as offset in the record, length, value type. The key of a record is the concatenation of
// its segments' bytes, cut or zero-filled to the key length.
//
// Key order: segment by segment by value type, then the bytes beyond the segments:
//   TYPE                 ORDER
//   3, 9 (integers)      signed little-endian integers of the segment's length
//   5, 7 (date, time)    unsigned little-endian integers
//   every other type     bytes, unsigned, in order (text)
//
// The stored form of a key (EncodeKey) turns each integer segment around, most significant byte
// first, and flips the sign bit of a signed one; text segments and the bytes beyond the segments
// stay as they are. Two keys then compare in key order exactly when their stored forms compare
// as unsigned bytes:
//   TYPE        KEY BYTES (little-endian)     STORED FORM
//   3, 9        FE FF        (-2)             7F FE
//   3, 9        02 00        (2)              80 02
//   5, 7        01 02        (0x0201)         02 01
//   text        'A' 'B'                       'A' 'B'
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ozr {

using Bytes = std::vector<uint8_t>;

struct SegmentDef {
  uint16_t offset;  // in the record
  uint16_t length;
  uint16_t type;  // value type code
};

struct KeyDef {
  uint16_t length;  // the key length of the dictionary
  std::vector<SegmentDef> segments;
};

struct ArchiveLayout {
  uint32_t code = 0;
  uint16_t record_length = 0;
  std::vector<KeyDef> keys;  // key 1 first
};

// Reads the layout from the bytes of an ArchiveDictionary (a KeyIndex, then a FieldTable). Returns
// false, leaving *out unchanged, when the bytes are not a well-formed ArchiveDictionary.
bool LayoutFromArchiveDictionary(uint32_t code, const uint8_t* bytes, size_t size,
                                 ArchiveLayout* out);

// The key of `data` for `key`: its segments' bytes one after the other (bytes beyond the record
// read as zero), cut or zero-filled to the key length.
Bytes KeyOfRecord(const KeyDef& key, const uint8_t* data, size_t size);

// Compares two keys of `key.length` bytes in key order: negative, 0 or positive.
int CompareKeys(const KeyDef& key, const uint8_t* a, const uint8_t* b);

// The stored form of the `key.length` bytes at `raw` (see above), written to `out` (key.length
// bytes). DecodeKey turns a stored form back into the key. `raw` and `out` may not overlap.
void EncodeKey(const KeyDef& key, const uint8_t* raw, uint8_t* out);
void DecodeKey(const KeyDef& key, const uint8_t* stored, uint8_t* out);

// The stored form of a record id: big-endian with the sign bit flipped, so that ids compare as
// signed numbers when their forms compare as bytes (4 bytes at `out`).
void EncodeRecordId(int32_t id, uint8_t* out);
int32_t DecodeRecordId(const uint8_t* stored);

}  // namespace ozr
