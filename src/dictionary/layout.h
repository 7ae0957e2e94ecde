// The byte layouts of the data dictionary and of its two source dictionaries, with checked readers
// and writers over byte blocks.
//
// This header is the one place that names every offset and width (the FieldTable's are
// memory/field_table_format.h) of:
//   - the dictionary "Korva4Dext.dict": 'fdic' resources (one ArchiveDictionary per archive, id =
//     the archive code) and the dbnames resource ('DB_N', id 1);
//   - the data dictionary source "DSKorva.kdic": 'fdic' resources made of a 116-byte dbfe header,
//     the record image, the key info and the key data, all numbers big-endian;
//   - the program dictionary source "KorvaDic.kdic": 'ozrc' resources, each one FieldTable.
// docs/dictionary-format.md describes the same formats in prose.
//
// Byte order. The dictionary and the program source are in native order, which is little-endian on
// every machine the plug-in runs on (x86-64, i386); the readers and writers below use little-endian
// loads and stores. The data source is big-endian throughout.
//
// Checking. Every reader takes the block's address and its size, and checks that each field it
// reads lies inside the block before reading it: a reader returns false (or a negative status)
// instead of reading out of bounds. The writers state their size requirement as a REQUIRES: line.
//
// ---- ArchiveDictionary (data of one 'fdic' resource of the dictionary)
// ----------------------------
//
// A KeyIndex followed directly by a FieldTable.
//
// KeyIndex (at offset 0):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     total size of the resource data: KeyIndex size + FieldTable size
//   4       4     size of the KeyIndex in bytes, which is also the offset of the FieldTable
//   8       4     size of the FieldTable in bytes
//   12      4     number of keys
//   16      ...   one KeyEntry per key, key 1 first
// An archive without keys has a 16-byte KeyIndex (size 16, key count 0).
//
// KeyEntry (8 + 6 x segment count bytes):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     key identifier, copied from the source (not read by the plug-in)
//   4       2     key length in bytes: the length of the key buffer given to the server
//   6       2     segment count (at least 1 in a well-formed source)
//   8       6xN   KeySegments
//
// KeySegment (6 bytes): three u16 copied from the source key info, in the source's order:
//   OFFSET  SIZE  DESCRIPTION
//   0       2     offset of the segment in the record (read by the server, not by the plug-in)
//   2       2     length of the segment in bytes (read by the server, not by the plug-in)
//   4       2     value type code of the segment
//
// FieldTable (at the offset given by KeyIndex offset 4; also the data of an 'ozrc' resource): its
// layout and that of its FieldDescriptors are memory/field_table_format.h, shared with the
// byte-order conversion of records by their field tables.
//
// dbnames ('DB_N', id 1):
//   OFFSET  SIZE  DESCRIPTION
//   0       2     number n of archive codes
//   2       4xn   archive codes, in the order their 'fdic' resources were written
//
// ---- Source 'fdic' resource (data source, all numbers big-endian)
// --------------------------------
//
//   OFFSET                         SIZE         DESCRIPTION
//   0                              116          dbfe header
//   116                            sizeimage    record image of the archive (not used by the build)
//   116 + sizeimage                sizekeyinfo  key info
//   116 + sizeimage + sizekeyinfo  sizekeydata  key data (not used by the build)
//
// dbfe (116 bytes); the build reads flags and the three sizes, the rest is this system's own use:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     archive code
//   4       2     flags: 0x4000 = the archive has keys (key info present)
//   6       6     bytes, not numbers: the archive code's four characters and two zero bytes
//   12      4     record length
//   16      4     number of keys
//   20      4     number of field descriptors
//   24      12    three u32, zero
//   36      4     zero
//   40      4     sizeimage
//   44      4     sizekeyinfo
//   48      4     sizekeydata
//   52      64    description of the archive: text, zero-padded (at most 63 characters)
// As numbers the build treats offsets 0 (u32), 4 (u16) and 12 to 35 (six u32), and 40, 44, 48.
//
// Key info:
//   OFFSET  SIZE  DESCRIPTION
//   0       2     key count
//   2       2     not used by the build (zero)
//   4       ...   per key: a 12-byte key header followed by its segments (three u16 each)
//
// Source key header (12 bytes):
//   OFFSET  SIZE  DESCRIPTION
//   0       2     segment count
//   2       2     not used by the build (zero)
//   4       2     not used by the build (zero)
//   6       4     key identifier
//   10      2     key length
#pragma once

#include <cstddef>
#include <cstdint>

#include "korva/status.h"
#include "memory/field_table_format.h"
#include "platform/fourcc.h"

namespace korva {

// ---- Resource types and ids
// ----------------------------------------------------------------------

constexpr uint32_t kArchiveDictionaryType = FourCharCode("fdic");  // dictionary and data source
constexpr uint32_t kDbNamesType = FourCharCode("DB_N");
constexpr uint32_t kDbNamesId = 1;
constexpr uint32_t kFieldTableType = FourCharCode("ozrc");  // program source

// The 'ozrc' id of an archive: 'OZ' in the high 16 bits, the archive code's low 16 bits (its last
// two characters) in the low 16 bits. Archive 'DBSK' gives 'OZSK'.
constexpr uint32_t FieldTableIdForArchive(uint32_t archive) {
  return (FourCharCode("OZ\0\0") & 0xffff0000u) | (archive & 0xffffu);
}

// ---- KeyIndex, KeyEntry, KeySegment
// ----------------------------------------------------------------

constexpr size_t kKeyIndexTotalSizeOffset = 0;
constexpr size_t kKeyIndexSizeOffset = 4;
constexpr size_t kKeyIndexFieldTableSizeOffset = 8;
constexpr size_t kKeyIndexKeyCountOffset = 12;
constexpr size_t kKeyIndexHeaderSize = 16;

constexpr size_t kKeyEntryIdOffset = 0;
constexpr size_t kKeyEntryLengthOffset = 4;
constexpr size_t kKeyEntrySegmentCountOffset = 6;
constexpr size_t kKeyEntryHeaderSize = 8;
constexpr size_t kKeySegmentSize = 6;
constexpr size_t kKeySegmentTypeOffset = 4;  // the third u16: the value type code

// The key type reported for a key of more than one segment: numeric.
constexpr int32_t kKeyTypeNumeric = 3;

struct KeyIndexHeader {
  uint32_t total_size;      // KeyIndex size + FieldTable size
  uint32_t key_index_size;  // also the offset of the FieldTable
  uint32_t field_table_size;
  uint32_t key_count;
};

struct KeySegment {
  uint16_t offset;  // in the record
  uint16_t length;
  uint16_t type;  // value type code
};

// One KeyEntry as found in a KeyIndex.
struct KeyEntryInfo {
  uint32_t id;
  uint16_t length;  // key length in bytes
  uint16_t segment_count;
  size_t position;  // offset of the entry from the start of the ArchiveDictionary
};

constexpr size_t KeyEntrySize(uint16_t segment_count) {
  return kKeyEntryHeaderSize + kKeySegmentSize * segment_count;
}

// Reads the 16-byte KeyIndex header of the ArchiveDictionary at `bytes` (`size` bytes). Returns
// false when the block is shorter than 16 bytes; the header is then not written.
bool ReadKeyIndexHeader(const uint8_t* bytes, size_t size, KeyIndexHeader* out);
// REQUIRES: `bytes` holds at least 16 writable bytes.
void WriteKeyIndexHeader(uint8_t* bytes, const KeyIndexHeader& header);

// Finds KeyEntry `key_number` (1 = the first) by stepping over the entries before it, each one
// checked to lie inside both the block and the KeyIndex size it declares. Returns 0 and fills *out;
// kStatusNotFound when the key number is below 1 or above the key count; kStatusOutOfRange when an
// entry (the one found or one stepped over) does not lie inside the KeyIndex.
int32_t FindKeyEntry(const uint8_t* bytes, size_t size, int32_t key_number, KeyEntryInfo* out);
// Reads segment `index` (0 = the first) of a KeyEntry found by FindKeyEntry on the same block.
// Returns false when index >= the entry's segment count or the segment lies outside the block.
bool ReadKeySegment(const uint8_t* bytes, size_t size, const KeyEntryInfo& entry, uint16_t index,
                    KeySegment* out);

// The key description of key `key_number` of the ArchiveDictionary at `bytes`: returns the key
// length, and stores the key type in *key_type (when key_type is given): 3 for a key of more than
// one segment, else the type code of its one segment. Returns -1, and leaves *key_type alone, when
// the key number is outside 1 ... key count, when the entry has no segment, or when the KeyIndex is
// malformed around the entry.
int32_t KeyInfoFromBytes(const uint8_t* bytes, size_t size, int32_t key_number, int32_t* key_type);

// ---- FieldTable, FieldDescriptor
// -------------------------------------------------------------------

struct FieldTableHeader {
  uint16_t count;          // descriptors, all levels
  uint16_t record_length;  // bytes of the server's record
};

struct FieldDescriptor {
  uint32_t name;
  uint16_t type_word;
  uint16_t element_size;
  uint16_t offset;
  uint16_t element_count;

  bool IsGroup() const { return (type_word & kFieldGroupBit) != 0; }
  // A plain field's value type code; a group's member count.
  uint16_t Code() const { return static_cast<uint16_t>(type_word & kFieldTypeMask); }
  // Element count as a repeat factor: 0 and 1 both mean one element.
  uint16_t Elements() const { return element_count < 2 ? 1 : element_count; }
};

constexpr size_t FieldTableSize(uint16_t count) {
  return kFieldTableHeaderSize + kFieldDescriptorSize * count;
}

// Reads the header of the FieldTable at `table` (`size` bytes). False when size < 12.
bool ReadFieldTableHeader(const uint8_t* table, size_t size, FieldTableHeader* out);
// Writes the count and record length and zeroes both run-time slots.
// REQUIRES: `table` holds at least 12 writable bytes.
void WriteFieldTableHeader(uint8_t* table, const FieldTableHeader& header);
// Reads descriptor `index` (0 = the first). False when index >= the table's count or the
// descriptor lies outside the `size` bytes.
bool ReadFieldDescriptor(const uint8_t* table, size_t size, uint32_t index, FieldDescriptor* out);
// REQUIRES: `table` holds at least FieldTableSize(index + 1) writable bytes.
void WriteFieldDescriptor(uint8_t* table, uint32_t index, const FieldDescriptor& descriptor);

// Checks that the FieldTable at `table` (`size` bytes) can be walked and resolved without leaving
// the table or the record: the header and every descriptor lie inside `size`; a group's members
// (its member count) lie inside the table's count and no member of a group is itself a group; every
// field's last element, in the last element of its group, ends within the record length; so does
// every group's last element. Returns 0, or kStatusOutOfRange naming nothing more (the first fault
// found is enough to refuse the table).
int32_t CheckFieldTable(const uint8_t* table, size_t size);

// Checks an ArchiveDictionary of `size` bytes: the KeyIndex header, its sizes (KeyIndex size at
// least 16, KeyIndex size + FieldTable size = total size <= `size`), every KeyEntry inside the
// KeyIndex, and the FieldTable by CheckFieldTable. Returns 0 or kStatusOutOfRange.
int32_t CheckArchiveDictionary(const uint8_t* bytes, size_t size);

// ---- dbnames
// ---------------------------------------------------------------------------------------

constexpr size_t kDbNamesCountOffset = 0;
constexpr size_t kDbNamesCodesOffset = 2;
constexpr size_t DbNamesSize(uint16_t count) {
  return kDbNamesCodesOffset + 4u * count;
}

// Reads the count of the dbnames resource at `bytes`; false when it is shorter than 2 bytes or
// than the codes the count announces.
bool ReadDbNamesCount(const uint8_t* bytes, size_t size, uint16_t* count);
// Reads code `index`; false when it lies outside the block or index >= the count.
bool ReadDbName(const uint8_t* bytes, size_t size, uint16_t index, uint32_t* code);

// ---- Source 'fdic' resource: dbfe, key info
// --------------------------------------------------------

constexpr size_t kDbfeSize = 116;
constexpr size_t kDbfeCodeOffset = 0;
constexpr size_t kDbfeFlagsOffset = 4;
constexpr size_t kDbfeCodeTextOffset = 6;
constexpr size_t kDbfeCodeTextSize = 6;
constexpr size_t kDbfeRecordLengthOffset = 12;
constexpr size_t kDbfeKeyCountOffset = 16;
constexpr size_t kDbfeFieldCountOffset = 20;
constexpr size_t kDbfeSizeImageOffset = 40;
constexpr size_t kDbfeSizeKeyInfoOffset = 44;
constexpr size_t kDbfeSizeKeyDataOffset = 48;
constexpr size_t kDbfeDescriptionOffset = 52;
constexpr size_t kDbfeDescriptionSize = 64;
constexpr uint16_t kDbfeHasKeys = 0x4000;

constexpr size_t kKeyInfoCountOffset = 0;
constexpr size_t kKeyInfoHeaderSize = 4;
constexpr size_t kSourceKeySegmentCountOffset = 0;
constexpr size_t kSourceKeyIdOffset = 6;
constexpr size_t kSourceKeyLengthOffset = 10;
constexpr size_t kSourceKeyHeaderSize = 12;

struct Dbfe {
  uint32_t code;
  uint16_t flags;
  uint32_t record_length;
  uint32_t key_count;
  uint32_t field_count;
  uint32_t size_image;
  uint32_t size_key_info;
  uint32_t size_key_data;
  char description[kDbfeDescriptionSize];  // zero-terminated

  bool HasKeys() const { return (flags & kDbfeHasKeys) != 0; }
};

// Reads a big-endian dbfe from `bytes`; false when size < 116. The description is taken up to its
// first zero byte, at most 63 characters, and always ends with a zero.
bool ReadDbfe(const uint8_t* bytes, size_t size, Dbfe* out);
// Writes `dbfe` big-endian (the code text at offset 6 from dbfe.code, the description zero-padded).
// REQUIRES: `bytes` holds 116 writable bytes.
void WriteDbfe(uint8_t* bytes, const Dbfe& dbfe);

// One source key as read from big-endian key info.
struct SourceKey {
  uint16_t segment_count;
  uint32_t id;
  uint16_t length;
  size_t segments;  // offset of its first segment from the start of the key info
};

// Reads the key count of big-endian key info (`size` bytes). False when size < 4.
bool ReadKeyInfoCount(const uint8_t* key_info, size_t size, uint16_t* count);
// Reads the key header at `position` of the key info; false when the header or its segments do
// not lie inside `size`. The next key starts at position + 12 + 6 x segment count.
bool ReadSourceKey(const uint8_t* key_info, size_t size, size_t position, SourceKey* out);
// Reads segment `index` of a source key (big-endian). REQUIRES: ReadSourceKey accepted `key` on
// the same key info, and index < key.segment_count.
KeySegment ReadSourceSegment(const uint8_t* key_info, const SourceKey& key, uint16_t index);

}  // namespace korva
